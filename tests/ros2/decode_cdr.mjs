// Decodes an rmw_dds_common/msg/ParticipantEntitiesInfo payload with Foxglove's ROS 2 CDR reader,
// an implementation no one here wrote, and prints it as lines, gids in hex:
//   gid <participant gid>
//   node <namespace> <name> <reader gids, comma-separated or -> <writer gids, likewise>
// Usage: node decode_cdr.mjs JS_DIR humble|jazzy HEX
// JS_DIR holds the node_modules of tests/js (installed by scripts/setup).
import { createRequire } from "node:module";
import path from "node:path";

const [jsDir, distribution, payloadHex] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(jsDir), "package.json"));
const { parse } = require("@foxglove/rosmsg");
const { MessageReader } = require("@foxglove/rosmsg2-serialization");

// rmw_dds_common/msg/{ParticipantEntitiesInfo,NodeEntitiesInfo,Gid}.msg as github.com/ros2/
// rmw_dds_common holds them on its humble branch (e26ba10) and jazzy branch (973ad5c): the
// three files are the same in both but for Gid.msg, "char[24] data" in Humble and
// "char[16] data" in Jazzy.
const gidSize = { humble: 24, jazzy: 16 }[distribution];
if (gidSize === undefined || payloadHex === undefined) {
  console.error("usage: node decode_cdr.mjs JS_DIR humble|jazzy HEX");
  process.exit(2);
}
const separator = "=".repeat(80);
const definition = [
  "Gid gid",
  "NodeEntitiesInfo[] node_entities_info_seq",
  separator,
  "MSG: rmw_dds_common/Gid",
  `char[${gidSize}] data`,
  separator,
  "MSG: rmw_dds_common/NodeEntitiesInfo",
  "string<=256 node_namespace",
  "string<=256 node_name",
  "Gid[] reader_gid_seq",
  "Gid[] writer_gid_seq",
].join("\n");

const reader = new MessageReader(parse(definition, { ros2: true }));
const message = reader.readMessage(Uint8Array.from(Buffer.from(payloadHex, "hex")));
const gid = (g) => Buffer.from(Array.from(g.data)).toString("hex");
const list = (gids) => (gids.length === 0 ? "-" : gids.map(gid).join(","));
console.log(`gid ${gid(message.gid)}`);
for (const n of message.node_entities_info_seq) {
  console.log(`node ${n.node_namespace} ${n.node_name} ${list(n.reader_gid_seq)} ${list(n.writer_gid_seq)}`);
}
