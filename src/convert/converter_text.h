#pragma once

#include <string_view>

// Every text the converter prints, apart from the node's own echo and the summary's lines.
namespace orvex::converter_text {

inline constexpr std::string_view kError = "[ERROR] ";
// Offline, ROS 2 parameters apply as they do to the ROS 2 end's node in the root namespace.
inline constexpr std::string_view kRos2NodeName = "/orvex_ros2_adapter";
// Composed as "--remap: offline only -p and --params-file are read from --ros-args".
inline constexpr std::string_view kRos2ArgumentOffline =
    ": offline only -p and --params-file are read from --ros-args";
inline constexpr std::string_view kRos2ParamsFileEcho = "ROS 2 parameter file: ";
// Composed as "[WARN] ROS 2 parameter NAME: offline only qos_overrides parameters ...".
inline constexpr std::string_view kRos2ParameterIgnoredStart = "[WARN] ROS 2 parameter ";
inline constexpr std::string_view kRos2ParameterIgnoredEnd =
    ": offline only qos_overrides parameters are read from --ros-args (options: --NAME or "
    "--params); ignored";
inline constexpr std::string_view kUnknownOption = "unknown option: ";
inline constexpr std::string_view kMissingValue = " needs a value";
inline constexpr std::string_view kBadCompression = "--compression takes none, bz2 or lz4, not ";
inline constexpr std::string_view kBadMcapCompression =
    "--compression takes none, zstd or lz4 for MCAP, not ";
inline constexpr std::string_view kBadFormat = "--format takes bag or mcap, not ";
inline constexpr std::string_view kBadProfile = "--mcap_profile takes ros2 or ros1, not ";
inline constexpr std::string_view kProfileWithoutMcap =
    "--mcap_profile applies to MCAP output only";
inline constexpr std::string_view kNoInput = "no input file given (\"-\" reads standard input)";
inline constexpr std::string_view kNoOutput =
    "no output given: -o OUTPUT.bag and/or --csv OUTPUT.csv";
inline constexpr std::string_view kBadSplitDuration =
    "--split_duration takes a number of seconds above 0, not ";
inline constexpr std::string_view kBadSplitSize =
    "--split_size takes a whole number of MB above 0, not ";
inline constexpr std::string_view kSplitWithoutBag =
    "--split_duration and --split_size split the bag: add -o";
// Composed as "the output in.ubx is the input in.ubx" and "the outputs a.bag and ./a.bag are
// the same file".
inline constexpr std::string_view kOutputIsInputStart = "the output ";
inline constexpr std::string_view kOutputIsInputMiddle = " is the input ";
inline constexpr std::string_view kSameOutputsStart = "the outputs ";
inline constexpr std::string_view kSameOutputsMiddle = " and ";
inline constexpr std::string_view kSameOutputsEnd = " are the same file";
// Composed as "[WARN] out_3.bag is not from this run: ...".
inline constexpr std::string_view kStalePartStart = "[WARN] ";
inline constexpr std::string_view kStalePartEnd =
    " is not from this run: an earlier split left it (and maybe more after it)";
// Composed as "s_3.bag (part 3 of s.bag)", "car.yaml (--params)".
inline constexpr std::string_view kPartStart = " (part ";
inline constexpr std::string_view kPartMiddle = " of ";
inline constexpr std::string_view kPartEnd = ")";
inline constexpr std::string_view kParamsInput = " (--params)";
inline constexpr std::string_view kConfigInput = " (the configuration file)";
inline constexpr std::string_view kStandardOutput = "standard output";
inline constexpr std::string_view kFileToDescriptorStart = "-o ";
inline constexpr std::string_view kFileToDescriptorEnd =
    ": a bag or MCAP file is written to a file, never to standard output or another "
    "descriptor (the table can go to standard output: --csv -)";
inline constexpr std::string_view kTableToDescriptorStart = "--csv ";
inline constexpr std::string_view kTableToDescriptorEnd =
    " names a descriptor other than standard output: the table goes to a file, or to standard "
    "output with --csv -";
// Composed as "[WARN] left by a conversion that was killed: d/.a.bag.orvex.tmp-Ab12Cd
// (177000000 bytes); no run writes it, it can be removed".
inline constexpr std::string_view kLeftoverStart = "[WARN] left by a conversion that was killed: ";
inline constexpr std::string_view kLeftoverMiddle = " (";
inline constexpr std::string_view kLeftoverEnd = " bytes); no run writes it, it can be removed";
inline constexpr std::string_view kBeyondRos2Time =
    "[WARN] a stamp after 2038-01-19T03:14:07Z does not fit ROS 2's builtin_interfaces/Time "
    "(int32 sec): the MCAP ros2 profile writes it as ROS 2 would, with a negative sec; "
    "--mcap_profile ros1 keeps it";
inline constexpr std::string_view kCannotRead = "cannot read ";
inline constexpr std::string_view kIsDirectory = "is a directory";
inline constexpr std::string_view kConfigCannotRead = "cannot read the configuration file ";
inline constexpr std::string_view kExists = " exists; add --force to replace it";
inline constexpr std::string_view kNotAFile =
    " is not a file: only a file (or a link to one) is ever replaced, never a device, a pipe or "
    "a folder; standard output is --csv -";
inline constexpr std::string_view kCannotWrite = "cannot write ";
inline constexpr std::string_view kNoSolutionFrame =
    "no solution frame in the input: nothing written";
inline constexpr std::string_view kAllRefusedStart = "no solution written: all ";
inline constexpr std::string_view kAllRefusedEnd =
    " solution frames were refused (time not valid): nothing written";
inline constexpr std::string_view kInterrupted = "interrupted: nothing written";
inline constexpr std::string_view kSummary = "Summary:";
// Composed as "   \tLooked for /home/me/configs/ORVEX.conf: ...", after the node's own line.
inline constexpr std::string_view kConfigLookedForStart = "   \tLooked for ";
inline constexpr std::string_view kConfigLookedForEnd =
    ": the defaults apply (customer_code 0); --config FILE reads another file";

}  // namespace orvex::converter_text
