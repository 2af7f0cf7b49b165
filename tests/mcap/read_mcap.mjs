// Reads an MCAP file with @mcap/core, the reference TypeScript implementation, twice: by its
// index (McapIndexedReader, the way viewers open files) and front to back (McapStreamReader
// with CRC validation), and prints everything both readers saw as one JSON document. A reader
// that rejects the file is reported as {"error": "..."} in its part, so that a test can tell
// which reader refused what.
//
//   node read_mcap.mjs FILE
//
// The readers come from tests/js/node_modules (installed from its lock file). Numbers that may
// exceed 2^53 (times, offsets, sizes, counts) are printed as decimal strings, message data and
// schema data as hex.

import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";

const require = createRequire(new URL("../js/package.json", import.meta.url));
const { McapIndexedReader, McapStreamReader } = require("@mcap/core");
const zstd = require("@foxglove/wasm-zstd");
const lz4 = require("@foxglove/wasm-lz4");
const { crc32 } = require("@foxglove/crc");

const hex = (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString("hex");
const mapObject = (map) => Object.fromEntries([...map].map(([k, v]) => [String(k), String(v)]));

function decompressed(name, decompress) {
  return (buffer, size) => {
    const out = decompress(buffer, Number(size));
    if (BigInt(out.byteLength) !== size) {
      throw new Error(`${name} chunk decompressed to ${out.byteLength} bytes, not ${size}`);
    }
    return out;
  };
}

const decompressHandlers = {
  zstd: decompressed("zstd", (buffer, size) => zstd.decompress(buffer, size)),
  lz4: decompressed("lz4", (buffer, size) => lz4(buffer, size)),
};

const schemaJson = (s) => ({ id: s.id, name: s.name, encoding: s.encoding, data: hex(s.data) });
const channelJson = (c) => ({
  id: c.id,
  schemaId: c.schemaId,
  topic: c.topic,
  messageEncoding: c.messageEncoding,
  metadata: mapObject(c.metadata),
});
const messageJson = (m) => ({
  channelId: m.channelId,
  sequence: m.sequence,
  logTime: String(m.logTime),
  publishTime: String(m.publishTime),
  data: hex(m.data),
});
const statisticsJson = (s) =>
  s && {
    messageCount: String(s.messageCount),
    schemaCount: s.schemaCount,
    channelCount: s.channelCount,
    attachmentCount: s.attachmentCount,
    metadataCount: s.metadataCount,
    chunkCount: s.chunkCount,
    messageStartTime: String(s.messageStartTime),
    messageEndTime: String(s.messageEndTime),
    channelMessageCounts: mapObject(s.channelMessageCounts),
  };
const chunkIndexJson = (c) => ({
  messageStartTime: String(c.messageStartTime),
  messageEndTime: String(c.messageEndTime),
  chunkStartOffset: String(c.chunkStartOffset),
  chunkLength: String(c.chunkLength),
  messageIndexOffsets: mapObject(c.messageIndexOffsets),
  messageIndexLength: String(c.messageIndexLength),
  compression: c.compression,
  compressedSize: String(c.compressedSize),
  uncompressedSize: String(c.uncompressedSize),
});

// Parses bytes[start, start + length) as bare records and lists their types.
function recordTypesIn(bytes, start, length) {
  const reader = new McapStreamReader({ noMagicPrefix: true, validateCrcs: true });
  reader.append(bytes.subarray(Number(start), Number(start + length)));
  const types = [];
  for (let record; (record = reader.nextRecord()); ) {
    types.push(record.type);
  }
  return { types, bytesLeft: reader.bytesRemaining() };
}

async function readIndexed(bytes) {
  const readable = {
    size: async () => BigInt(bytes.byteLength),
    read: async (offset, size) => {
      if (offset + size > BigInt(bytes.byteLength)) {
        throw new Error(`read past the end of the file (${offset} + ${size})`);
      }
      return bytes.subarray(Number(offset), Number(offset + size));
    },
  };
  const reader = await McapIndexedReader.Initialize({ readable, decompressHandlers });
  const metadata = [];
  for await (const record of reader.readMetadata()) {
    metadata.push({ name: record.name, metadata: mapObject(record.metadata) });
  }
  const messages = [];
  for await (const message of reader.readMessages({ validateCrcs: true })) {
    messages.push(messageJson(message));
  }
  return {
    header: { profile: reader.header.profile, library: reader.header.library },
    footer: {
      summaryStart: String(reader.footer.summaryStart),
      summaryOffsetStart: String(reader.footer.summaryOffsetStart),
      summaryCrc: reader.footer.summaryCrc,
    },
    dataEndOffset: String(reader.dataEndOffset),
    dataSectionCrc: reader.dataSectionCrc ?? 0,
    // The same CRC, computed here over the bytes before the data end record.
    dataSectionCrcOfBytes: crc32(bytes.subarray(0, Number(reader.dataEndOffset))),
    schemas: [...reader.schemasById.values()].map(schemaJson),
    channels: [...reader.channelsById.values()].map(channelJson),
    statistics: statisticsJson(reader.statistics),
    chunkIndexes: reader.chunkIndexes.map(chunkIndexJson),
    metadataIndexes: reader.metadataIndexes.map((m) => ({
      offset: String(m.offset),
      length: String(m.length),
      name: m.name,
    })),
    summaryOffsets: [...reader.summaryOffsetsByOpcode.values()].map((s) => ({
      groupOpcode: s.groupOpcode,
      groupStart: String(s.groupStart),
      groupLength: String(s.groupLength),
      ...recordTypesIn(bytes, s.groupStart, s.groupLength),
    })),
    metadata,
    messages,
  };
}

function readStream(bytes) {
  const reader = new McapStreamReader({ includeChunks: true, decompressHandlers, validateCrcs: true });
  const out = {
    header: undefined,
    schemas: [],
    channels: [],
    chunks: [],
    messageIndexes: [],
    metadata: [],
    statistics: undefined,
    dataSectionCrc: undefined,
    footer: undefined,
    messages: [], // in file order, each with the number of the chunk it came from
    recordTypes: [], // runs of [type, count] in file order
    done: false,
  };
  const noteType = (type) => {
    const last = out.recordTypes[out.recordTypes.length - 1];
    if (last && last[0] === type) {
      last[1] += 1;
    } else {
      out.recordTypes.push([type, 1]);
    }
  };
  // Fed in pieces, as from a network stream, so that records straddle the pieces.
  const pieceSize = 65521;
  for (let at = 0; at < bytes.byteLength; at += pieceSize) {
    reader.append(bytes.subarray(at, Math.min(at + pieceSize, bytes.byteLength)));
    for (let record; (record = reader.nextRecord()); ) {
      noteType(record.type);
      switch (record.type) {
        case "Header":
          out.header = { profile: record.profile, library: record.library };
          break;
        case "Schema":
          out.schemas.push(schemaJson(record));
          break;
        case "Channel":
          out.channels.push(channelJson(record));
          break;
        case "Chunk":
          out.chunks.push({
            messageStartTime: String(record.messageStartTime),
            messageEndTime: String(record.messageEndTime),
            uncompressedSize: String(record.uncompressedSize),
            uncompressedCrc: record.uncompressedCrc,
            compression: record.compression,
            compressedSize: String(record.records.byteLength),
          });
          break;
        case "Message":
          out.messages.push({ ...messageJson(record), chunk: out.chunks.length - 1 });
          break;
        case "MessageIndex":
          out.messageIndexes.push({
            channelId: record.channelId,
            records: record.records.map(([time, offset]) => [String(time), String(offset)]),
          });
          break;
        case "Metadata":
          out.metadata.push({ name: record.name, metadata: mapObject(record.metadata) });
          break;
        case "Statistics":
          out.statistics = statisticsJson(record);
          break;
        case "DataEnd":
          out.dataSectionCrc = record.dataSectionCrc;
          break;
        case "Footer":
          out.footer = {
            summaryStart: String(record.summaryStart),
            summaryOffsetStart: String(record.summaryOffsetStart),
            summaryCrc: record.summaryCrc,
          };
          break;
        default:
          break;
      }
    }
  }
  out.done = reader.done();
  if (!out.done) {
    throw new Error(`stream ended before the footer and closing magic (${reader.bytesRemaining()} bytes unparsed)`);
  }
  return out;
}

async function main() {
  const path = process.argv[2];
  if (!path) {
    process.stderr.write("usage: node read_mcap.mjs FILE\n");
    process.exit(2);
  }
  await zstd.isLoaded;
  await lz4.isLoaded;
  const bytes = new Uint8Array(await readFile(path));
  const result = { size: bytes.byteLength };
  try {
    result.indexed = await readIndexed(bytes);
  } catch (error) {
    result.indexed = { error: String(error?.message ?? error) };
  }
  try {
    result.stream = readStream(bytes);
  } catch (error) {
    result.stream = { error: String(error?.message ?? error) };
  }
  process.stdout.write(JSON.stringify(result) + "\n");
}

await main();
