# Where ROS looks for a package's files.
if(ORVEX_ROS2_PACKAGE)
    # ROS 2 (cmake/ros2_package.cmake). ros2 run finds a package's prefix through the ament
    # index on AMENT_PREFIX_PATH (share/ament_index/resource_index/packages/<package>) and runs
    # the executables of <prefix>/lib/<package>; ros2 launch takes launch files from
    # <prefix>/share/<package>.
    set(ORVEX_ROS2_SHARE share/${PROJECT_NAME})
    install(TARGETS orvex_ros2_adapter orvex_raw2bag orvex_sim_host
        RUNTIME DESTINATION lib/${PROJECT_NAME})
    install(FILES ${PROJECT_SOURCE_DIR}/package.xml DESTINATION ${ORVEX_ROS2_SHARE})
    install(FILES ${PROJECT_SOURCE_DIR}/launch/orvex_ros2_adapter.launch.py
        DESTINATION ${ORVEX_ROS2_SHARE}/launch)
    install(FILES ${PROJECT_SOURCE_DIR}/config/orvex_ros2_adapter.yaml
        DESTINATION ${ORVEX_ROS2_SHARE}/config)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/configs DESTINATION ${ORVEX_ROS2_SHARE})
    # The ament index entry: an empty file named after the package.
    set(ORVEX_AMENT_INDEX_DIR ${PROJECT_BINARY_DIR}/ament_index/packages)
    file(WRITE ${ORVEX_AMENT_INDEX_DIR}/${PROJECT_NAME} "")
    install(FILES ${ORVEX_AMENT_INDEX_DIR}/${PROJECT_NAME}
        DESTINATION share/ament_index/resource_index/packages)
    # colcon's workspace set-up (install/setup.bash) sources an ament_cmake package's
    # share/<package>/local_setup.dsv; this one puts the package's prefix on
    # AMENT_PREFIX_PATH, without which ros2 run and ros2 launch find no package installed in
    # its own prefix (colcon's default, install/<package>).
    file(WRITE ${PROJECT_BINARY_DIR}/ament_index/local_setup.dsv
        "prepend-non-duplicate;AMENT_PREFIX_PATH;\n")
    install(FILES ${PROJECT_BINARY_DIR}/ament_index/local_setup.dsv
        DESTINATION ${ORVEX_ROS2_SHARE})
    return()
endif()

# ROS 1: programs in lib/<package> (rosrun, roslaunch), launch files, parameter files, the
# configuration file and the rviz view in share/<package>. The destinations come from catkin
# in a workspace and from cmake/catkin.cmake otherwise. The ROS 2 launch file and its
# parameter file belong to the ROS 2 package only.
install(TARGETS orvex_ros_adapter orvex_raw2bag orvex_sim_host
    RUNTIME DESTINATION ${CATKIN_PACKAGE_BIN_DESTINATION})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/plot_solution.py
    DESTINATION ${CATKIN_PACKAGE_BIN_DESTINATION})
install(DIRECTORY
    ${PROJECT_SOURCE_DIR}/launch
    ${PROJECT_SOURCE_DIR}/config
    ${PROJECT_SOURCE_DIR}/configs
    DESTINATION ${CATKIN_PACKAGE_SHARE_DESTINATION}
    PATTERN "*.launch.py" EXCLUDE
    PATTERN "orvex_ros2_adapter.yaml" EXCLUDE)
if(NOT ORVEX_CATKIN)
    # catkin_package() installs it in a workspace.
    install(FILES ${PROJECT_SOURCE_DIR}/package.xml DESTINATION ${CATKIN_PACKAGE_SHARE_DESTINATION})
endif()
