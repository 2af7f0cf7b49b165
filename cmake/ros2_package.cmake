# The package in a ROS 2 workspace. colcon runs CMake in a shell with a sourced ROS 2, whose
# ROS_VERSION is 2; there the package installs as ROS 2 finds a package (cmake/install.cmake):
# the programs in lib/<package> (ros2 run), the ament index entry, package.xml, the ROS 2
# launch file and its parameter file in share/<package> (ros2 launch). -DORVEX_ROS2_PACKAGE=ON
# asks for the same layout without a sourced ROS 2. In a catkin workspace it stays off.
#
# The build itself still needs ROS 1's message headers and roscpp, so a machine with ROS 2
# alone cannot build it yet (see docs/ros2.md, "As a ROS 2 package").
if(NOT ORVEX_CATKIN AND "$ENV{ROS_VERSION}" STREQUAL "2")
    set(ORVEX_ROS2_PACKAGE_DEFAULT ON)
else()
    set(ORVEX_ROS2_PACKAGE_DEFAULT OFF)
endif()
option(ORVEX_ROS2_PACKAGE "Install as a ROS 2 package (colcon build, ros2 run, ros2 launch)"
    ${ORVEX_ROS2_PACKAGE_DEFAULT})
if(ORVEX_ROS2_PACKAGE)
    if(ORVEX_CATKIN)
        message(FATAL_ERROR "ORVEX_ROS2_PACKAGE in a catkin workspace: a package is built for "
            "one ROS version at a time")
    endif()
    # As in a catkin workspace, colcon build compiles the programs only; the tests and
    # benchmarks come back with -DORVEX_BUILD_TESTS=ON and -DORVEX_BUILD_BENCH=ON.
    set(ORVEX_BUILD_TESTS OFF CACHE BOOL "Build the tests")
    set(ORVEX_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks")
    message(STATUS "orvex_ros_adapter: ROS 2 package, installed for ros2 run and ros2 launch")
endif()
