# The libraries, their headers, and the package through which `find_package(Pelorin)` gives
# Pelorin::Pelorin to a host and Pelorin::SDK to a plug-in.
include(CMakePackageConfigHelpers)

set(headers include/Pelorin)
set(package lib/cmake/Pelorin)

set_target_properties(PelorinSDK PROPERTIES EXPORT_NAME SDK)
set_target_properties(PelorinPlatform PROPERTIES EXPORT_NAME Platform)
set_target_properties(Pelorin PROPERTIES INSTALL_RPATH $ORIGIN)

# The SDK is an export of its own, so that a plug-in's find_package needs nothing that the library needs.
install(TARGETS PelorinSDK EXPORT PelorinSDK INCLUDES DESTINATION ${headers})
install(TARGETS Pelorin PelorinPlatform EXPORT Pelorin
    LIBRARY DESTINATION lib
    INCLUDES DESTINATION ${headers})
install(DIRECTORY API/ Platform/ SDK DESTINATION ${headers} FILES_MATCHING PATTERN *.h)
# Beside the platform library, which finds it there.
install(TARGETS pelorin-plugin-start RUNTIME DESTINATION lib/pelorin)

# The library's self test reads it.
install(FILES TestFiles/Test.wav DESTINATION share/pelorin/TestFiles)

install(EXPORT PelorinSDK NAMESPACE Pelorin:: FILE PelorinSDKTargets.cmake DESTINATION ${package})
install(EXPORT Pelorin NAMESPACE Pelorin:: FILE PelorinTargets.cmake DESTINATION ${package})
write_basic_package_version_file(PelorinConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/PelorinConfig.cmake ${PROJECT_BINARY_DIR}/PelorinConfigVersion.cmake DESTINATION ${package})
