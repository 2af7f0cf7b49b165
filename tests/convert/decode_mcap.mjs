// Reads an MCAP file the converter wrote with readers no one on this project wrote, and prints
// one JSON document: what @mcap/core's indexed reader saw (header, statistics, schemas,
// channels, chunk indexes, metadata) and every message, read front to back by its stream
// reader with CRC validation, decoded from the file's own schema text: ros2msg schemas with
// @foxglove/rosmsg2-serialization, ros1msg with @foxglove/rosmsg-serialization.
//
//   node decode_mcap.mjs FILE
//
// A reader that rejects the file prints {"error": "..."} and exits with status 2. Numbers JSON
// cannot hold (NaN, infinities) are printed as strings, typed arrays as arrays, 64-bit times as
// decimal strings.

import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";

const require = createRequire(new URL("../js/package.json", import.meta.url));
const { McapIndexedReader, McapStreamReader } = require("@mcap/core");
const zstd = require("@foxglove/wasm-zstd");
const lz4 = require("@foxglove/wasm-lz4");
const { parse } = require("@foxglove/rosmsg");
const Ros2Reader = require("@foxglove/rosmsg2-serialization").MessageReader;
const Ros1Reader = require("@foxglove/rosmsg-serialization").MessageReader;

const decompressHandlers = {
  zstd: (buffer, size) => zstd.decompress(buffer, Number(size)),
  lz4: (buffer, size) => lz4(buffer, Number(size)),
};

const plain = (_key, value) => {
  if (typeof value === "bigint") return String(value);
  if (typeof value === "number" && !Number.isFinite(value)) return String(value);
  if (ArrayBuffer.isView(value)) return Array.from(value);
  if (value instanceof Map) return Object.fromEntries(value);
  return value;
};

async function main() {
  const path = process.argv[2];
  const bytes = new Uint8Array(await readFile(path));
  await zstd.isLoaded;
  await lz4.isLoaded;

  const indexed = await McapIndexedReader.Initialize({
    readable: {
      size: async () => BigInt(bytes.byteLength),
      read: async (offset, length) => bytes.subarray(Number(offset), Number(offset + length)),
    },
    decompressHandlers,
  });
  const summary = {
    header: indexed.header,
    statistics: indexed.statistics,
    schemas: [...indexed.schemasById.values()].map((s) => ({
      id: s.id,
      name: s.name,
      encoding: s.encoding,
      text: new TextDecoder().decode(s.data),
    })),
    channels: [...indexed.channelsById.values()],
    chunkIndexes: indexed.chunkIndexes,
    metadata: [],
  };
  for await (const m of indexed.readMetadata()) {
    summary.metadata.push(m);
  }
  let indexedCount = 0;
  for await (const _m of indexed.readMessages()) {
    indexedCount += 1;
  }
  summary.indexedMessageCount = indexedCount;

  // Front to back, every CRC checked.
  const stream = new McapStreamReader({ decompressHandlers, validateCrcs: true });
  stream.append(bytes);
  const schemas = new Map();
  const readers = new Map();
  const messages = [];
  for (let record; (record = stream.nextRecord()); ) {
    if (record.type === "Schema") {
      schemas.set(record.id, record);
    } else if (record.type === "Channel") {
      const schema = schemas.get(record.schemaId);
      const text = new TextDecoder().decode(schema.data);
      const reader =
        schema.encoding === "ros2msg"
          ? new Ros2Reader(parse(text, { ros2: true }))
          : new Ros1Reader(parse(text));
      readers.set(record.id, { topic: record.topic, reader });
    } else if (record.type === "Message") {
      const { topic, reader } = readers.get(record.channelId);
      messages.push({
        topic,
        sequence: record.sequence,
        logTime: record.logTime,
        publishTime: record.publishTime,
        data: Buffer.from(record.data).toString("hex"),
        message: reader.readMessage(record.data),
      });
    }
  }
  if (!stream.done()) {
    throw new Error("the stream reader did not reach the footer");
  }
  process.stdout.write(JSON.stringify({ summary, messages }, plain));
}

main().catch((error) => {
  process.stdout.write(JSON.stringify({ error: String(error && error.message ? error.message : error) }));
  process.exit(2);
});
