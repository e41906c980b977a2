# The app's package information, kept in one place: the Windows host's version block is built
# from it, and the app reads that block at run time.
set(NESTOVA_PRODUCT_NAME "Nestova")
set(NESTOVA_PACKAGE_NAME "nestova")
# The deployment's organisation; with the product name it names the app's support folder.
set(NESTOVA_COMPANY_NAME "Nestova")
set(NESTOVA_APP_VERSION "1.0.56")
set(NESTOVA_BUILD_NUMBER "58")
set(NESTOVA_COPYRIGHT "Copyright (C) 2025 Nestova. All rights reserved.")
