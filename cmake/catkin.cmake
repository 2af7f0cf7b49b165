# The package inside a catkin workspace. catkin_make, catkin_make_isolated and catkin build all
# hand the package its devel space in CATKIN_DEVEL_PREFIX; a plain CMake build does not, and
# stays as it was: no catkin, executables in the build tree.
#
# In a workspace catkin_package() sends the executables to the devel space's lib/<package>
# (where rosrun and roslaunch look), installs package.xml and writes the setup files. The
# tests and benchmarks are off by default there: a workspace build then compiles only the
# node, the converter and the simulated host. -DORVEX_BUILD_TESTS=ON brings them back.
if(DEFINED CATKIN_DEVEL_PREFIX)
    set(ORVEX_CATKIN ON)
    set(ORVEX_BUILD_TESTS OFF CACHE BOOL "Build the tests")
    set(ORVEX_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks")
    find_package(catkin REQUIRED)
    catkin_package()
    # The static libraries are the package's own parts: they stay in the build tree rather
    # than in the devel space's lib/, where other packages would see them.
    unset(CMAKE_ARCHIVE_OUTPUT_DIRECTORY)
    message(STATUS "orvex_ros_adapter: catkin package, devel space ${CATKIN_DEVEL_PREFIX}")
else()
    set(ORVEX_CATKIN OFF)
    # The same layout as a catkin install, so that an installed tree is a ROS package too.
    set(CATKIN_PACKAGE_BIN_DESTINATION lib/${PROJECT_NAME})
    set(CATKIN_PACKAGE_SHARE_DESTINATION share/${PROJECT_NAME})
endif()
