// A ROS 2 subscriber in pure JavaScript: @foxglove/ros2 (an RTPS stack of its own, no DDS
// library) finds the writers by multicast discovery, subscribes to ROS topics and prints every
// message it decodes as one line:
//   <topic> <path>=<value> <path>=<value> ...
// paths as in decode_messages.mjs (arrays by index), strings JSON-quoted, numbers as JavaScript
// prints them (the shortest text that reads back as the same double).
// Usage: node ros2_node_reader.mjs JS_DIR DOMAIN ADDRESS TOPIC:TYPE[:volatile] ...
//   TYPE "pkg/msg/Type"; ADDRESS the IPv4 address of its unicast socket. "ready" once its
//   participant runs; runs until SIGTERM or SIGINT.
// @foxglove/ros2 asks for transient-local durability on every topic, which a volatile writer
// refuses to serve (DDS's request-offered rule); ":volatile" asks for volatile instead, as a ROS 2
// subscriber with the default QoS does.
import { createRequire } from "node:module";
import path from "node:path";

const [jsDir, domain, address, ...topicArgs] = process.argv.slice(2);
if (topicArgs.length === 0) {
  console.error("usage: node ros2_node_reader.mjs JS_DIR DOMAIN ADDRESS TOPIC:TYPE[:volatile] ...");
  process.exit(2);
}
const require = createRequire(path.join(path.resolve(jsDir), "package.json"));
const { RosNode, rosTopicToDds } = require("@foxglove/ros2");
const { UdpSocketNode } = require("@foxglove/ros2/nodejs");
const { Durability } = require("@foxglove/rtps");
const definitions = require("@foxglove/rosmsg-msgs-common").ros2humble;

function flatten(prefix, value, out) {
  if (ArrayBuffer.isView(value) || Array.isArray(value)) {
    Array.from(value).forEach((v, i) => flatten(`${prefix}[${i}]`, v, out));
  } else if (value !== null && typeof value === "object") {
    for (const [key, v] of Object.entries(value)) {
      flatten(prefix === "" ? key : `${prefix}.${key}`, v, out);
    }
  } else {
    out.push(`${prefix}=${typeof value === "string" ? JSON.stringify(value) : String(value)}`);
  }
}

const node = new RosNode({
  name: "orvex_node_reader",
  domainId: Number(domain),
  addresses: [address],
  udpSocketCreate: UdpSocketNode.Create,
});

const volatileTopics = new Set();
// The participant is @foxglove/rtps's; its subscriptions carry the durability that is asked for.
const participant = node._participant;
const subscribe = participant.subscribe.bind(participant);
participant.subscribe = (opts) =>
  subscribe(volatileTopics.has(opts.topicName) ? { ...opts, durability: Durability.Volatile } : opts);

await node.start();
for (const arg of topicArgs) {
  const [topic, dataType, durability] = arg.split(":");
  const root = definitions[dataType.replace("/msg/", "/")];
  if (root === undefined) {
    console.error(`unknown type ${dataType}`);
    process.exit(2);
  }
  if (durability === "volatile") {
    volatileTopics.add(rosTopicToDds(topic));
  }
  const msgDefinition = [root, ...Object.values(definitions).filter((d) => d !== root)];
  node.subscribe({ topic, dataType, msgDefinition }).on("message", (_time, message) => {
    const out = [];
    flatten("", message, out);
    console.log(`${topic} ${out.join(" ")}`);
  });
}
console.log("ready");

const stop = async () => {
  await node.shutdown();
  process.exit(0);
};
process.on("SIGTERM", () => void stop());
process.on("SIGINT", () => void stop());
