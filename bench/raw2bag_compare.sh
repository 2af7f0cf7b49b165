#!/bin/bash
# Runs two builds of orvex_raw2bag over the same option sets and compares, byte for byte, every
# file they write and everything they print (standard output, standard error, exit status).
# For a change that must not change the converter's behaviour (a restructuring, a new
# serializer under the same outputs): build the old binary, copy it aside, build the new one.
#
#   bench/raw2bag_compare.sh OLD_RAW2BAG NEW_RAW2BAG SIM_HOST [WORK_DIR]
#
# SIM_HOST (orvex_sim_host) writes the recordings: a drive with noise, corrupted frames,
# captured frames of other classes and a truncated last frame, and a short one stamped after
# 2038. Both binaries run in the same folder in turn, so that the absolute paths they print are
# the same. Exit status 0 when everything is identical; otherwise the differences are listed.
set -euo pipefail

if [ $# -lt 3 ]; then
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
host=$(realpath "$3")
work=${4:-$(mktemp -d /tmp/raw2bag_compare.XXXXXX)}
mkdir -p "$work"
work=$(realpath "$work")
root=$(cd "$(dirname "$0")/.." && pwd)
captures="$root/../shared/ubx-captures"

# The recordings, made once for both binaries.
data="$work/data"
rm -rf "$data"
mkdir -p "$data"
"$host" --write "$data/drive.ubx" --count 3000 --rate 50 --start-week 2390 --start-tow 1000 \
    --garbage 40 --corrupt-every 97 --interleave "$captures/pygpsdata-NAV.log" >/dev/null
head -c 60 "$data/drive.ubx" >"$data/truncated_tail"
cat "$data/truncated_tail" >>"$data/drive.ubx"
"$host" --write "$data/late.ubx" --count 200 --rate 10 --start-week 3200 --start-tow 0 >/dev/null
cp "$captures/pygpsdata-NAV.log" "$data/captures.ubx"
cat >"$data/params.yaml" <<'EOF'
topic_prefix: /car
publish_imu: true
publish_navsatfix: true
port: 7000
leap_seconds: 17
EOF
cp "$root/configs/ORVEX.conf" "$data/ORVEX.conf"

# name|arguments (eval'd in the run folder; in.ubx, late.ubx, captures.ubx, part_2.bag,
# params.yaml and ORVEX.conf are there).
cases=(
    "help|--help"
    "bag_none|-o bag_none.bag in.ubx"
    "bag_bz2|-o bag_bz2.bag --compression bz2 in.ubx"
    "bag_lz4|-o bag_lz4.bag --compression lz4 in.ubx"
    "split_duration|-o dur.bag --split_duration 12.5 in.ubx"
    "split_size|-o size.bag --split_size 1 in.ubx"
    "split_size_mcap|-o size.mcap --split_size 1 --compression lz4 in.ubx"
    "stale_part|-o size.bag --split_size 1000 --force in.ubx"
    "csv|--csv table.csv in.ubx"
    "leftover|--csv leftover/table.csv in.ubx"
    "csv_stdout|--csv - in.ubx"
    "mcap_ros2_default|-o r2.mcap in.ubx"
    "mcap_ros2_none|-o r2_none.mcap --compression none in.ubx"
    "mcap_ros2_zstd|-o r2_zstd.mcap --compression zstd in.ubx"
    "mcap_ros2_lz4|-o r2_lz4.mcap --compression lz4 in.ubx"
    "mcap_ros1_none|-o r1_none.mcap --mcap_profile ros1 --compression none in.ubx"
    "mcap_ros1_zstd|-o r1_zstd.mcap --mcap_profile ros1 --compression zstd in.ubx"
    "mcap_ros1_lz4|-o r1_lz4.mcap --mcap_profile ros1 --compression lz4 in.ubx"
    "format_mcap|-o named.bag --format mcap in.ubx"
    "several|-o all.bag -o all.mcap --csv all.csv in.ubx"
    "several_split|-o both.bag -o both.mcap --split_duration 20 --csv both.csv in.ubx"
    "node_options|-o opt.bag --topic_prefix /x --publish_imu --publish_navsatfix --publish_ref_station --port 7000 --ip 10.0.0.1 --publish_diagnostics --enable_odom --enable_pose --publish_to_tf --publish_path in.ubx"
    "original_stamps|-o orig.bag --use_original_timestamps in.ubx"
    "params|-o params.bag --csv params.csv --params params.yaml in.ubx"
    "params_and_option|-o params2.bag --params params.yaml --topic_prefix /y in.ubx"
    "config|-o config.bag --config ORVEX.conf in.ubx"
    "quiet|-o quiet.bag --quiet --port 1 --leap_seconds -3 in.ubx"
    "stdin|-o stdin.bag - < in.ubx"
    "two_inputs|-o two.bag in.ubx late.ubx"
    "beyond_2038|-o late.mcap -o late.bag late.ubx"
    "exists|-o bag_none.bag in.ubx"
    "force|-o bag_none.bag --force in.ubx"
    "clash_input|-o in.ubx --force in.ubx"
    "clash_outputs|-o same.bag --csv ./same.bag in.ubx"
    "clash_split_part|-o part.bag --split_size 1 part_2.bag"
    "clash_params|-o params.yaml --params params.yaml --force in.ubx"
    "clash_config|-o ORVEX.conf --config ORVEX.conf --force in.ubx"
    "to_descriptor|-o /dev/stdout in.ubx"
    "csv_descriptor|--csv /dev/stderr in.ubx"
    "no_solution|-o none.bag captures.ubx"
    "unreadable|-o x.bag missing.ubx"
    "unknown_option|-o x.bag --bogus in.ubx"
    "missing_value|in.ubx -o"
    "bad_compression|-o x.bag --compression zstd in.ubx"
    "bad_mcap_compression|-o x.mcap --compression bz2 in.ubx"
    "bad_format|-o x.bag --format db3 in.ubx"
    "bad_profile|-o x.mcap --mcap_profile ros3 in.ubx"
    "profile_without_mcap|-o x.bag --mcap_profile ros1 in.ubx"
    "bad_split|-o x.bag --split_duration -1 in.ubx"
    "bad_split_size|-o x.bag --split_size 1.5 in.ubx"
    "split_without_output|--csv x.csv --split_size 1 in.ubx"
    "no_input|-o x.bag"
    "no_output|in.ubx"
)

run_all() {
    local binary=$1 into=$2
    local run="$work/run"
    rm -rf "$run" "$into"
    mkdir -p "$run/console"
    cd "$run"
    # Copies, not links: the refused runs name them as outputs.
    cp "$data/drive.ubx" in.ubx
    cp "$data/late.ubx" late.ubx
    cp "$data/captures.ubx" captures.ubx
    cp "$data/drive.ubx" part_2.bag
    cp "$data/params.yaml" "$data/ORVEX.conf" .
    # What a killed run leaves: reported, never removed.
    mkdir leftover
    head -c 1000 "$data/drive.ubx" >leftover/.table.csv.orvex.tmp-Ab12Cd
    for entry in "${cases[@]}"; do
        local name=${entry%%|*} arguments=${entry#*|}
        local status=0
        eval "\"$binary\" $arguments" >"console/$name.out" 2>"console/$name.err" || status=$?
        echo "$status" >"console/$name.status"
    done
    cd "$work"
    mv "$run" "$into"
}

run_all "$old" "$work/old"
run_all "$new" "$work/new"

differences=0
while IFS= read -r -d '' file; do
    relative=${file#"$work/old/"}
    if [ ! -e "$work/new/$relative" ] && [ ! -L "$work/new/$relative" ]; then
        echo "only in old: $relative"
        differences=$((differences + 1))
    elif [ -f "$file" ] && ! cmp -s "$file" "$work/new/$relative"; then
        echo "differs: $relative"
        differences=$((differences + 1))
    fi
done < <(find "$work/old" \( -type f -o -type l \) -print0 | sort -z)
while IFS= read -r -d '' file; do
    relative=${file#"$work/new/"}
    if [ ! -e "$work/old/$relative" ] && [ ! -L "$work/old/$relative" ]; then
        echo "only in new: $relative"
        differences=$((differences + 1))
    fi
done < <(find "$work/new" \( -type f -o -type l \) -print0 | sort -z)

files=$(find "$work/old" -type f | wc -l)
echo "${#cases[@]} option sets, $files files compared in $work: $differences differences"
[ "$differences" -eq 0 ]
