# The Debian package: cpack -G DEB in a build configured for /usr (as
# scripts/build configures it) gives one .deb with the library, the
# application, kvnisp, the udev rules, the desktop entry, the icons, the
# manual pages and the completion. The emulator (component "emulator")
# stays out: it is a test tool.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvnisp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kvn ISP developers")
set(CPACK_PACKAGE_CONTACT "The Kvn ISP developers <kvnisp@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware upgrade tools for the ORVANE USB product")
set(CPACK_PACKAGE_DESCRIPTION
    "The ISP library libKvnHidLib programs the flash of the ORVANE product's\n"
    "microcontroller through its boot loader, with commands carried in USB HID\n"
    "feature reports. KavrinUpgradeTool upgrades a product with one press;\n"
    "kvnisp does it from the command line, for several products at once on\n"
    "factory lines. The udev rules give the user at the seat access to the\n"
    "product; a variant for headless hosts is among the documents.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The library in the loader's folder: ldconfig runs through its trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
include(CPack)
