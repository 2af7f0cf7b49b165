// Decodes ROS 2 CDR payloads with Foxglove's reader, which no one on this project wrote.
//
// Usage: node decode_cdr.js DIR
// DIR/manifest.tsv has one line per payload: case name, ROS 2 type ("sensor_msgs/msg/Imu"),
// payload file, definition file (the full ros2msg text shipped with the payloads' encoder).
// Each payload is decoded twice: with the ROS 2 Humble definitions of
// @foxglove/rosmsg-msgs-common ("humble") and with the shipped text parsed by @foxglove/rosmsg
// ("shipped"). Every decoded value is printed on its own line as
//   case <TAB> source <TAB> path <TAB> value
// where path joins field names and array indices with '.', and value is JSON (strings quoted);
// NaN, Infinity, -Infinity and -0, which JSON cannot hold, are printed as those words. Two more
// lines per decode: path "#decoded_bytes" (where the reader stopped) and, when decoding threw,
// path "#error" with the message.
"use strict";

const fs = require("fs");
const path = require("path");
const { createRequire } = require("module");

// Resolve the readers from tests/js, where the set-up installs them.
const jsRequire = createRequire(path.join(__dirname, "..", "js", "package.json"));
const { MessageReader } = jsRequire("@foxglove/rosmsg2-serialization");
const { parse } = jsRequire("@foxglove/rosmsg");
const { ros2humble } = jsRequire("@foxglove/rosmsg-msgs-common");

function commonDefinitions(typeName) {
    // "sensor_msgs/msg/Imu" is "sensor_msgs/Imu" there; the root comes first, then every complex
    // type it reaches.
    const rootName = typeName.replace("/msg/", "/");
    const ordered = [];
    const seen = new Set();
    const visit = (name) => {
        if (seen.has(name)) {
            return;
        }
        const definition = ros2humble[name];
        if (definition === undefined) {
            throw new Error(`no ros2humble definition for ${name}`);
        }
        seen.add(name);
        ordered.push(definition);
        for (const field of definition.definitions) {
            if (field.isComplex === true) {
                visit(field.type);
            }
        }
    };
    visit(rootName);
    return ordered;
}

function formatScalar(value) {
    if (typeof value === "number") {
        if (Number.isNaN(value)) {
            return "NaN";
        }
        if (value === Infinity) {
            return "Infinity";
        }
        if (value === -Infinity) {
            return "-Infinity";
        }
        if (Object.is(value, -0)) {
            return "-0";
        }
        return String(value);
    }
    if (typeof value === "bigint") {
        return value.toString();
    }
    return JSON.stringify(value);
}

function flatten(value, prefix, lines) {
    const join = (key) => (prefix === "" ? String(key) : `${prefix}.${key}`);
    if (Array.isArray(value) || ArrayBuffer.isView(value)) {
        lines.push([prefix + "#length", String(value.length)]);
        for (let i = 0; i < value.length; i++) {
            flatten(value[i], join(i), lines);
        }
    } else if (value !== null && typeof value === "object") {
        for (const key of Object.keys(value)) {
            flatten(value[key], join(key), lines);
        }
    } else {
        lines.push([prefix, formatScalar(value)]);
    }
}

function decode(caseName, source, definitions, payload, out) {
    const lines = [];
    try {
        const reader = new MessageReader(definitions);
        const message = reader.readMessage(payload);
        flatten(message, "", lines);
        lines.push(["#decoded_bytes", String(reader.lastReadByteLength())]);
    } catch (error) {
        lines.push(["#error", JSON.stringify(String(error && error.message))]);
    }
    for (const [key, value] of lines) {
        out.push(`${caseName}\t${source}\t${key}\t${value}`);
    }
}

function main() {
    const dir = process.argv[2];
    const manifest = fs.readFileSync(path.join(dir, "manifest.tsv"), "utf8");
    const out = [];
    for (const line of manifest.split("\n")) {
        if (line === "") {
            continue;
        }
        const [caseName, typeName, payloadFile, definitionFile] = line.split("\t");
        const payload = new Uint8Array(fs.readFileSync(path.join(dir, payloadFile)));
        decode(caseName, "humble", commonDefinitions(typeName), payload, out);
        const text = fs.readFileSync(path.join(dir, definitionFile), "utf8");
        decode(caseName, "shipped", parse(text, { ros2: true }), payload, out);
    }
    process.stdout.write(out.join("\n") + "\n");
}

main();
