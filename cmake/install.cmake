# Where ROS looks for a package's files: programs in lib/<package> (rosrun, roslaunch), launch
# files, parameter files, the configuration file and the rviz view in share/<package>. The
# destinations come from catkin in a workspace and from cmake/catkin.cmake otherwise.
install(TARGETS orvex_ros_adapter orvex_raw2bag orvex_sim_host
    RUNTIME DESTINATION ${CATKIN_PACKAGE_BIN_DESTINATION})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/plot_solution.py
    DESTINATION ${CATKIN_PACKAGE_BIN_DESTINATION})
install(DIRECTORY
    ${PROJECT_SOURCE_DIR}/launch
    ${PROJECT_SOURCE_DIR}/config
    ${PROJECT_SOURCE_DIR}/configs
    DESTINATION ${CATKIN_PACKAGE_SHARE_DESTINATION})
if(NOT ORVEX_CATKIN)
    # catkin_package() installs it in a workspace.
    install(FILES ${PROJECT_SOURCE_DIR}/package.xml DESTINATION ${CATKIN_PACKAGE_SHARE_DESTINATION})
endif()
