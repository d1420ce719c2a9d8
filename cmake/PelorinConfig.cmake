# Pelorin::SDK, for plug-ins, is headers alone and needs nothing else. Pelorin::Pelorin, for hosts, needs Threads and
# Boost; where they can't be found, only Pelorin::SDK is defined, unless the component Library is required.
#
#     find_package(Pelorin REQUIRED)                      # Pelorin::SDK, and Pelorin::Pelorin where it can be had
#     find_package(Pelorin REQUIRED COMPONENTS Library)   # fails without Pelorin::Pelorin
include(${CMAKE_CURRENT_LIST_DIR}/PelorinSDKTargets.cmake)
set(Pelorin_SDK_FOUND TRUE)

set(Pelorin_Library_FOUND FALSE)
find_package(Threads QUIET)
find_package(Boost 1.74 QUIET)
if(Threads_FOUND AND Boost_FOUND)
    include(${CMAKE_CURRENT_LIST_DIR}/PelorinTargets.cmake)
    set(Pelorin_Library_FOUND TRUE)
elseif(NOT Pelorin_FIND_QUIETLY)
    message(STATUS "Pelorin: Threads or Boost 1.74 was not found, so only Pelorin::SDK is defined")
endif()

foreach(component IN LISTS Pelorin_FIND_COMPONENTS)
    if(NOT Pelorin_${component}_FOUND AND Pelorin_FIND_REQUIRED_${component})
        set(Pelorin_FOUND FALSE)
        if(component MATCHES "^(SDK|Library)$")
            set(Pelorin_NOT_FOUND_MESSAGE "the component Library needs Threads and Boost 1.74, which were not found")
        else()
            set(Pelorin_NOT_FOUND_MESSAGE "there is no component ${component}: Pelorin has SDK and Library")
        endif()
    endif()
endforeach()
