// Compares shipped ROS 2 message definitions with those of @foxglove/rosmsg-msgs-common for
// ROS 2 Humble and Jazzy.
//
// Usage: node check_definitions.js DIR
// DIR/definitions.tsv has one line per type: ROS 2 type ("sensor_msgs/msg/Imu") and the file
// holding its full ros2msg text (the .msg text, then per dependency a line of 80 '=', "MSG: " and
// the dependency's name, then its text).
//
// Two comparisons per section of each definition, against the package's .msg text of the same
// type (the first section of msgdefs/<distro>/<pkg>/msg/<Type>.msg):
// - the text, normalised: comments (from '#' to the end of the line) removed, runs of white
//   space made one space, leading and trailing white space and empty lines dropped;
// - the parse by @foxglove/rosmsg (ros2), against the package's parsed definitions: every field
//   and constant for Humble; for Jazzy the data fields (name, type, array form), since Jazzy
//   added constants and a default value to sensor_msgs/NavSatStatus.
// The Jazzy texts may differ from Humble's only as listed in kJazzyDifferences.
// Prints "ok <distro> <section>" per section that matched, "FAIL ..." otherwise; exits non-zero
// on any failure.
"use strict";

const fs = require("fs");
const path = require("path");
const { createRequire } = require("module");

const jsRequire = createRequire(path.join(__dirname, "..", "js", "package.json"));
const { parse } = jsRequire("@foxglove/rosmsg");
const common = jsRequire("@foxglove/rosmsg-msgs-common");
const msgdefsDir = path.join(
    path.dirname(jsRequire.resolve("@foxglove/rosmsg-msgs-common/package.json")), "msgdefs");

const kSeparator = "\n" + "=".repeat(80) + "\n";

// Normalised lines that only Jazzy has, and that only Humble has, per type.
const kJazzyDifferences = {
    "sensor_msgs/NavSatStatus": {
        jazzyOnly: ["int8 STATUS_UNKNOWN = -2", "int8 status -2", "uint16 SERVICE_UNKNOWN = 0"],
        humbleOnly: ["int8 status"],
    },
};

function normalise(text) {
    return text
        .split("\n")
        .map((line) => line.replace(/#.*$/, "").replace(/\s+/g, " ").trim())
        .filter((line) => line !== "");
}

function sections(rootName, fullText) {
    const parts = fullText.split(kSeparator);
    const result = [{ name: rootName, text: parts[0] }];
    for (const part of parts.slice(1)) {
        const newline = part.indexOf("\n");
        const header = part.slice(0, newline);
        if (!header.startsWith("MSG: ")) {
            throw new Error(`section without MSG line: ${JSON.stringify(header)}`);
        }
        result.push({ name: header.slice(5), text: part.slice(newline + 1) });
    }
    return result;
}

function packageText(distro, name) {
    const [pkg, type] = name.split("/");
    const file = path.join(msgdefsDir, distro, pkg, "msg", `${type}.msg`);
    return fs.readFileSync(file, "utf8").split(kSeparator)[0];
}

function lineDifference(a, b) {
    const rest = [...b];
    const only = [];
    for (const line of a) {
        const index = rest.indexOf(line);
        if (index >= 0) {
            rest.splice(index, 1);
        } else {
            only.push(line);
        }
    }
    return only;
}

const toJson = (value) =>
    JSON.stringify(value, (_key, v) => (typeof v === "bigint" ? v.toString() : v));

function dataFields(definitions) {
    return definitions
        .filter((field) => field.isConstant !== true)
        .map(({ name, type, isArray, arrayLength, isComplex, upperBound, arrayUpperBound }) => ({
            name, type, isArray, arrayLength, isComplex, upperBound, arrayUpperBound,
        }));
}

function main() {
    const dir = process.argv[2];
    const list = fs.readFileSync(path.join(dir, "definitions.tsv"), "utf8");
    let failures = 0;
    const fail = (message) => {
        failures++;
        console.log(`FAIL ${message}`);
    };
    for (const line of list.split("\n")) {
        if (line === "") {
            continue;
        }
        const [typeName, file] = line.split("\t");
        const rootName = typeName.replace("/msg/", "/");
        const fullText = fs.readFileSync(path.join(dir, file), "utf8");
        const parsed = parse(fullText, { ros2: true });
        const parsedByName = new Map(parsed.map((d, i) => [i === 0 ? rootName : d.name, d]));
        for (const distro of ["humble", "jazzy"]) {
            const definitions = common[`ros2${distro}`];
            for (const section of sections(rootName, fullText)) {
                const label = `${distro} ${section.name} (in ${rootName})`;
                const mine = normalise(section.text);
                const theirs = normalise(packageText(`ros2${distro}`, section.name));
                const known = distro === "jazzy" ? kJazzyDifferences[section.name] : undefined;
                const theirsOnly = lineDifference(theirs, mine);
                const mineOnly = lineDifference(mine, theirs);
                if (toJson(theirsOnly) !== toJson(known ? known.jazzyOnly : []) ||
                    toJson(mineOnly) !== toJson(known ? known.humbleOnly : [])) {
                    fail(`${label}: text differs: package only ${toJson(theirsOnly)}, ` +
                         `shipped only ${toJson(mineOnly)}`);
                    continue;
                }
                const ours = parsedByName.get(section.name);
                const reference = definitions[section.name];
                if (ours === undefined || reference === undefined) {
                    fail(`${label}: no parsed definition (shipped ${ours !== undefined}, ` +
                         `package ${reference !== undefined})`);
                    continue;
                }
                const same = distro === "humble"
                    ? toJson(ours.definitions) === toJson(reference.definitions)
                    : toJson(dataFields(ours.definitions)) ===
                          toJson(dataFields(reference.definitions));
                if (!same) {
                    fail(`${label}: parsed fields differ: shipped ${toJson(ours.definitions)}, ` +
                         `package ${toJson(reference.definitions)}`);
                    continue;
                }
                console.log(`ok ${distro} ${section.name} (in ${rootName})`);
            }
        }
    }
    process.exitCode = failures === 0 ? 0 : 1;
}

main();
