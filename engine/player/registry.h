// The registry: the one place that knows every container reader, URL reader and source
// protocol of the engine. The reader host walks these lists; adding a reader is one row
// here and a folder of its own under engine/readers.
//
// Contract: the lists are constant and ordered; the first matching row wins. A row
// without a reader recognises its source but refuses it (the engine plays no such
// container, or that reader is not part of the engine yet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/base/sdk_status.h"
#include "engine/readers/reader.h"

struct ByteStream;
struct StreamInterface;

// kProbeNoContainer: the bytes name no container the engine reports (Matroska, "cmid").
inline constexpr uint32_t kProbeNoContainer = 0xFFFFFFFFu;

// A container probe: a test over the source's first bytes, the container it names
// (ContainerType or kProbeNoContainer) and its reader (null: "Unsupported file").
// answers_not_yet: the reader's reads answer "not yet available" (0x80000053) at the
// front of a download themselves, so that the engine buffers; the reads of the others
// wait for their bytes in the stream.
struct ReaderProbeRule {
    bool (*test)(const uint8_t* b, size_t n);
    uint32_t container;
    const ReaderInterface* reader;
    bool answers_not_yet;
};

// A network source recognised by its path, before any byte stream is opened. The test
// sees the path and whether the source is a memory block. A null reader answers
// "Unsupported URL" (0x80000018).
struct UrlReaderRule {
    bool (*test)(const char16_t* path, bool memory);
    const ReaderInterface* reader;
};

// A source protocol: sources beginning with prefix (case-sensitive) are read through
// this byte-stream table instead of the file-and-memory one.
struct StreamProtocol {
    const char16_t* prefix;
    const StreamInterface* ops;
};

std::span<const ReaderProbeRule> RegistryProbeRules();
std::span<const UrlReaderRule> RegistryUrlReaders();
std::span<const StreamProtocol> RegistryStreamProtocols();

// Opens the byte stream of a source: a memory block (non-zero memory_size) or a path
// through the file-and-memory table, unless the path begins with a protocol's prefix.
// Results as StreamOpen (byte_stream.h).
SdkStatus RegistryStreamOpen(ByteStream** out, const char16_t* source, uint64_t memory_size, uint32_t mode);
