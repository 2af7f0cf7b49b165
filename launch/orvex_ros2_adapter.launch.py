"""orvex_ros2_adapter on ROS 2, its parameters from a ROS 2 parameter file.

    ros2 launch orvex_ros_adapter orvex_ros2_adapter.launch.py ip:=192.168.1.10 port:=16805
    ros2 launch orvex_ros_adapter orvex_ros2_adapter.launch.py namespace:=car1 \\
        params_file:=$HOME/car1.yaml ros2_distro:=humble

params_file (by default the package's config/orvex_ros2_adapter.yaml, every parameter at its
default) is passed as --params-file. ip, port and ros2_distro, when given, are passed as the
program's options and win over the file; left empty, the file's values apply (and without
ros2_distro the program takes the distribution from ROS_DISTRO). namespace puts the node, and
the topics of a relative topic_prefix, under a namespace (namespace:=car1 gives
/car1/orvex/solution/tow).
"""
from launch import LaunchDescription
from launch.actions import DeclareLaunchArgument, OpaqueFunction, Shutdown
from launch.substitutions import LaunchConfiguration, PathJoinSubstitution
from launch_ros.actions import Node
from launch_ros.substitutions import FindPackageShare

PACKAGE = "orvex_ros_adapter"
# Launch arguments passed as the program's options when not empty: (argument, option).
OPTION_ARGUMENTS = (("ip", "--ip"), ("port", "--port"), ("ros2_distro", "--ros2_distro"))


def adapter_node(context):
    """The node, with the options of the launch arguments that were given."""
    arguments = []
    for name, option in OPTION_ARGUMENTS:
        value = LaunchConfiguration(name).perform(context).strip()
        if value:
            arguments += [option, value]
    namespace = LaunchConfiguration("namespace").perform(context).strip()
    return [Node(
        package=PACKAGE,
        executable="orvex_ros2_adapter",
        name="orvex_ros2_adapter",
        namespace=namespace or None,
        parameters=[LaunchConfiguration("params_file")],
        arguments=arguments,
        output="screen",
        # As ROS 1's required="true": the launch ends with the node, a failed start with it.
        on_exit=Shutdown(),
    )]


def generate_launch_description():
    return LaunchDescription([
        DeclareLaunchArgument(
            "ip", default_value="",
            description="address or host name of the fusion host; empty: the file's"),
        DeclareLaunchArgument(
            "port", default_value="",
            description="TCP port of the solution stream; empty: the file's"),
        DeclareLaunchArgument(
            "namespace", default_value="",
            description="namespace of the node and of its relative topic names"),
        DeclareLaunchArgument(
            "params_file",
            default_value=PathJoinSubstitution(
                [FindPackageShare(PACKAGE), "config", "orvex_ros2_adapter.yaml"]),
            description="ROS 2 parameter file (/**: then ros__parameters:)"),
        DeclareLaunchArgument(
            "ros2_distro", default_value="",
            description="humble or jazzy: the layout of the node's announcement to ros2 node "
                        "list; empty: ROS_DISTRO's"),
        OpaqueFunction(function=adapter_node),
    ])
