# The forms of the project's version that the packages need, all from PROJECT_VERSION.
#
# The scheme has three numbers that count, MAJOR.MINOR.0.REVISION, shown MAJOR.MM.RRRR in
# Zibel.scr's version record (0.0.0.1 is "0.00.0001"). Windows Installer compares product
# versions on their first three fields only (at most 255.255.65535), so the MSI carries
# MAJOR.MINOR.REVISION: 0.0.0.1 installs as 0.0.1, and every new revision is an upgrade.
# A version outside the scheme would show wrongly or not upgrade, so it stops the build here.
if(NOT PROJECT_VERSION_PATCH EQUAL 0 OR PROJECT_VERSION_TWEAK STREQUAL ""
   OR PROJECT_VERSION_MAJOR GREATER 255 OR PROJECT_VERSION_MINOR GREATER 99
   OR PROJECT_VERSION_TWEAK GREATER 9999)
  message(FATAL_ERROR "Version ${PROJECT_VERSION} is not MAJOR.MINOR.0.REVISION with MAJOR <= 255, "
                      "MINOR <= 99 and REVISION <= 9999")
endif()

# Zero-padded to two and four digits: the digits after the leading 1 of 100 + MINOR and of
# 10000 + REVISION (both within range, checked above).
math(EXPR _minor "100 + ${PROJECT_VERSION_MINOR}")
string(SUBSTRING ${_minor} 1 2 _minor)
math(EXPR _revision "10000 + ${PROJECT_VERSION_TWEAK}")
string(SUBSTRING ${_revision} 1 4 _revision)

set(ZIBEL_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${_minor}.${_revision}")
set(ZIBEL_MSI_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_TWEAK}")

# For the packaging scripts (packaging/, scripts/release), which read it from the build tree.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zibel-version.txt CONTENT "\
version=${PROJECT_VERSION}
msi_version=${ZIBEL_MSI_VERSION}
")
