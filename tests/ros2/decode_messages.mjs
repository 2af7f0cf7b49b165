// Decodes message payloads with Foxglove's readers, implementations no one here wrote, against
// the ROS message definitions of @foxglove/rosmsg-msgs-common, and prints every field as one
// line "<path>=<value>" (arrays by index), a line "--" after each message.
// ROS 2's builtin_interfaces/Time field "nanosec" is printed as ROS 1's "nsec", so that the two
// encodings of one message print alike.
// Usage: node decode_messages.mjs JS_DIR ros1|ros2 TYPE PAYLOAD_FILE
//   TYPE: "pkg/Type" (ROS 1) or "pkg/msg/Type" (ROS 2); PAYLOAD_FILE: one hex string per line,
//   ROS 2 payloads with their 4-byte encapsulation header.
import { createRequire } from "node:module";
import path from "node:path";
import fs from "node:fs";

const [jsDir, encoding, type, payloadFile] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(jsDir), "package.json"));
const common = require("@foxglove/rosmsg-msgs-common");

if (payloadFile === undefined || (encoding !== "ros1" && encoding !== "ros2")) {
  console.error("usage: node decode_messages.mjs JS_DIR ros1|ros2 TYPE PAYLOAD_FILE");
  process.exit(2);
}
const definitions = encoding === "ros1" ? common.ros1 : common.ros2humble;
const name = type.replace("/msg/", "/");
const root = definitions[name];
if (root === undefined) {
  console.error(`unknown type ${type}`);
  process.exit(2);
}
const all = [root, ...Object.values(definitions).filter((d) => d !== root)];
const reader =
  encoding === "ros1"
    ? new (require("@foxglove/rosmsg-serialization").MessageReader)(all)
    : new (require("@foxglove/rosmsg2-serialization").MessageReader)(all);

function flatten(prefix, value, out) {
  if (value === null || value === undefined) {
    out.push(`${prefix}=`);
  } else if (ArrayBuffer.isView(value) || Array.isArray(value)) {
    Array.from(value).forEach((v, i) => flatten(`${prefix}[${i}]`, v, out));
    out.push(`${prefix}.length=${value.length}`);
  } else if (typeof value === "object") {
    for (const [key, v] of Object.entries(value)) {
      const field = key === "nanosec" ? "nsec" : key;
      flatten(prefix === "" ? field : `${prefix}.${field}`, v, out);
    }
  } else if (typeof value === "number") {
    out.push(`${prefix}=${Object.is(value, -0) ? "-0" : value.toPrecision(17)}`);
  } else {
    out.push(`${prefix}=${String(value)}`);
  }
}

for (const line of fs.readFileSync(payloadFile, "utf8").split("\n")) {
  if (line.trim() === "") continue;
  const message = reader.readMessage(Uint8Array.from(Buffer.from(line.trim(), "hex")));
  const out = [];
  flatten("", message, out);
  console.log(out.join("\n"));
  console.log("--");
}
