#include "gif_movie.hpp"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace zibel {

struct GifMovie::State {
  GifFileType* file = nullptr;
  int width = 0, height = 0;
};

namespace {

std::string GifError(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "unknown giflib error";
}

int PowerOfTwoAtLeast(int n) {
  int size = 2;
  while (size < n) size *= 2;
  return size;
}

GifColorType Rgb(std::int32_t c) {
  return {static_cast<GifByteType>(c & 0xFF), static_cast<GifByteType>((c >> 8) & 0xFF),
          static_cast<GifByteType>((c >> 16) & 0xFF)};
}

}  // namespace

GifMovie::GifMovie() : state_(std::make_unique<State>()) {}

GifMovie::~GifMovie() {
  std::string ignored;
  Close(&ignored);
}

bool GifMovie::Open(const std::string& path, int width, int height, std::string* error) {
  int code = 0;
  // Opened here rather than by giflib, which would make the file private to its owner.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    *error = "cannot write " + path;
    return false;
  }
  state_->file = EGifOpenFileHandle(fd, &code);
  if (!state_->file) {
    close(fd);
    *error = "cannot write " + path + ": " + GifError(code);
    return false;
  }
  state_->width = width;
  state_->height = height;
  EGifSetGifVersion(state_->file, true);
  static const GifByteType kLoopForever[] = {1, 0, 0};
  if (EGifPutScreenDesc(state_->file, width, height, 8, 0, nullptr) == GIF_ERROR ||
      EGifPutExtensionLeader(state_->file, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(state_->file, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(state_->file, 3, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(state_->file) == GIF_ERROR) {
    *error = "cannot write " + path + ": " + GifError(state_->file->Error);
    return false;
  }
  return true;
}

bool GifMovie::AddFrame(const PixelSource& pixel, int delay_centiseconds, std::string* error) {
  GifFileType* gif = state_->file;
  const int w = state_->width, h = state_->height;
  std::vector<std::int32_t> colours(static_cast<size_t>(w) * h);
  std::unordered_map<std::int32_t, int> index;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::int32_t c = pixel(x, y);
      colours[static_cast<size_t>(y) * w + x] = c;
      if (index.size() <= 256) index.emplace(c, static_cast<int>(index.size()));
    }
  }
  const bool exact = index.size() <= 256;
  const int count = exact ? static_cast<int>(index.size()) : 6 * 7 * 6;
  ColorMapObject* map = GifMakeMapObject(PowerOfTwoAtLeast(count), nullptr);
  if (!map) {
    *error = "out of memory for a colour table";
    return false;
  }
  std::fill(map->Colors, map->Colors + map->ColorCount, GifColorType{0, 0, 0});
  if (exact) {
    for (const auto& [c, i] : index) map->Colors[i] = Rgb(c);
  } else {
    for (int r = 0; r < 6; ++r) {
      for (int g = 0; g < 7; ++g) {
        for (int b = 0; b < 6; ++b) {
          map->Colors[(r * 7 + g) * 6 + b] = {static_cast<GifByteType>(r * 51),
                                              static_cast<GifByteType>(g * 255 / 6),
                                              static_cast<GifByteType>(b * 51)};
        }
      }
    }
  }
  auto index_of = [&](std::int32_t c) {
    if (exact) return index.at(c);
    GifColorType rgb = Rgb(c);
    int r = (rgb.Red + 25) / 51, g = (rgb.Green * 6 + 127) / 255, b = (rgb.Blue + 25) / 51;
    return (r * 7 + g) * 6 + b;
  };

  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, delay_centiseconds,
                               NO_TRANSPARENT_COLOR};
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_ERROR &&
            EGifPutImageDesc(gif, 0, 0, w, h, false, map) != GIF_ERROR;
  std::vector<GifPixelType> row(static_cast<size_t>(w));
  for (int y = 0; ok && y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      row[x] = static_cast<GifPixelType>(index_of(colours[static_cast<size_t>(y) * w + x]));
    }
    ok = EGifPutLine(gif, row.data(), w) != GIF_ERROR;
  }
  GifFreeMapObject(map);
  if (!ok) *error = "cannot write a frame: " + GifError(gif->Error);
  return ok;
}

bool GifMovie::Close(std::string* error) {
  if (!state_->file) return true;
  int code = 0;
  bool ok = EGifCloseFile(state_->file, &code) != GIF_ERROR;
  state_->file = nullptr;
  if (!ok) *error = "cannot finish the GIF: " + GifError(code);
  return ok;
}

}  // namespace zibel
