# The app's package information, kept in one place: the Windows host's version block is built
# from it, and the app reads that block at run time.
set(NESTOVA_PRODUCT_NAME "Nestova")
set(NESTOVA_PACKAGE_NAME "nestova")
# The deployment's organisation; with the product name it names the app's support folder.
set(NESTOVA_COMPANY_NAME "Nestova")
set(NESTOVA_APP_VERSION "1.0.56")
set(NESTOVA_BUILD_NUMBER "58")
set(NESTOVA_COPYRIGHT "Copyright (C) 2025 Nestova. All rights reserved.")

# The same values for the Linux build: the host program declares them to the platform
# (application name, organisation and version "<version>+<build>"), where the app reads them.
configure_file(${CMAKE_CURRENT_LIST_DIR}/nestova_package.h.in
  ${CMAKE_BINARY_DIR}/generated/package/nestova_package.h @ONLY)
add_library(nestova_package_info INTERFACE)
target_include_directories(nestova_package_info INTERFACE ${CMAKE_BINARY_DIR}/generated/package)
