# Finds Intel's multi-buffer crypto library (libIPSec_MB) for encrypting several
# CBC chains at once. AUTO uses it when found on x86-64, ON requires it, OFF skips it.
set(TRESORIX_HAVE_MULTIBUFFER OFF)
string(TOUPPER "${TRESORIX_MULTIBUFFER}" _mb)
if(NOT _mb STREQUAL "OFF")
    find_path(IPSECMB_INCLUDE_DIR intel-ipsec-mb.h)
    find_library(IPSECMB_LIBRARY NAMES IPSec_MB libIPSec_MB)
    if(IPSECMB_INCLUDE_DIR AND IPSECMB_LIBRARY AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
        set(TRESORIX_HAVE_MULTIBUFFER ON)
        add_library(ipsecmb::ipsecmb UNKNOWN IMPORTED)
        set_target_properties(ipsecmb::ipsecmb PROPERTIES
            IMPORTED_LOCATION "${IPSECMB_LIBRARY}"
            INTERFACE_INCLUDE_DIRECTORIES "${IPSECMB_INCLUDE_DIR}")
    elseif(_mb STREQUAL "ON")
        message(FATAL_ERROR "TRESORIX_MULTIBUFFER=ON but libIPSec_MB was not found")
    endif()
endif()
message(STATUS "Multi-buffer chunk encryption: ${TRESORIX_HAVE_MULTIBUFFER}")
