# Installation on a Linux desktop (freedesktop layout) and the Debian
# package built from it with CPack.
include(GNUInstallDirs)

install(TARGETS tresorix-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TRESORIX_GUI)
    install(TARGETS tresorix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(data ${PROJECT_SOURCE_DIR}/data)
set(generated ${PROJECT_BINARY_DIR}/data)
file(MAKE_DIRECTORY ${generated})

# Manual pages: scdoc sources turned into roff, compressed as Debian ships them.
find_program(SCDOC scdoc REQUIRED)
find_program(GZIP gzip REQUIRED)
set(man_pages)
foreach(page tresorix tresorix-cli)
    set(out ${generated}/${page}.1.gz)
    add_custom_command(OUTPUT ${out}
        COMMAND ${SCDOC} < ${data}/man/${page}.1.scd > ${generated}/${page}.1
        COMMAND ${GZIP} -n -9 -f ${generated}/${page}.1
        DEPENDS ${data}/man/${page}.1.scd VERBATIM)
    list(APPEND man_pages ${out})
endforeach()
install(FILES ${generated}/tresorix.1.gz ${generated}/tresorix-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's copyright and changelog, where Debian looks for them.
set(changelog ${generated}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND ${GZIP} -n -9 -c ${data}/debian/changelog > ${changelog}
    DEPENDS ${data}/debian/changelog VERBATIM)
list(APPEND man_pages ${changelog})
install(FILES ${data}/debian/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tresorix)

# Shell completion.
install(FILES ${data}/completion/tresorix-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(desktop_outputs ${man_pages})
if(TRESORIX_GUI)
    # The application icon: the drawing and PNG sizes rendered from it.
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    install(FILES ${data}/icons/tresorix.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    foreach(size 16 24 32 48 64 128 256)
        set(out ${generated}/icons/${size}x${size}/tresorix.png)
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}x${size}
            COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${out} ${data}/icons/tresorix.svg
            DEPENDS ${data}/icons/tresorix.svg VERBATIM)
        list(APPEND desktop_outputs ${out})
        install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()

    install(FILES ${data}/org.tresorix.Tresorix.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${data}/org.tresorix.Tresorix.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${data}/tresorix-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
            RENAME tresorix.xml)

    # Qt's own German texts, loaded from beside the program first.
    get_target_property(qmake Qt6::qmake IMPORTED_LOCATION)
    execute_process(COMMAND ${qmake} -query QT_INSTALL_TRANSLATIONS
                    OUTPUT_VARIABLE qt_translations OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(EXISTS ${qt_translations}/qtbase_de.qm)
        install(FILES ${qt_translations}/qtbase_de.qm
                DESTINATION ${CMAKE_INSTALL_DATADIR}/tresorix/translations)
    endif()
endif()
add_custom_target(tresorix_data ALL DEPENDS ${desktop_outputs})

set(CPACK_PACKAGE_NAME tresorix)
set(CPACK_PACKAGE_VENDOR "Tresorix-Team")
set(CPACK_PACKAGE_CONTACT "Tresorix-Team <team@tresorix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal encrypted file vault")
set(CPACK_PACKAGE_DESCRIPTION
    "Tresorix keeps files in an encrypted vault folder: every file is stored with\n\
AES-256 under a key derived from the password, and names are hidden too.\n\
The package holds the desktop program and tresorix-cli for terminals.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tresorix-Team <team@tresorix.example>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tresorix.example/")
# Libraries come from dpkg-shlibdeps; what it cannot see (Qt's platform
# plugins, the MIME database the desktop entry relies on) is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# fuse3: fusermount3, which mounts and unmounts the vault as a folder.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, shared-mime-info, fuse3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme, adwaita-icon-theme, bash-completion")
set(CPACK_STRIP_FILES ON)
include(CPack)
