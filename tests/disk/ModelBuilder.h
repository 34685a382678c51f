// Small machine models written by the tests themselves.
#pragma once

#include <json/json.h>

#include <string>

#include "framework/String.h"
#include "simmachine/Text.h"

namespace model {

const unsigned long long MB = 1024ULL * 1024ULL;

inline Json::Value Machine(const char* firmware = "bios") {
    Json::Value m;
    m["firmware"] = firmware;
    m["memory_mb"] = 4096;
    m["disks"] = Json::Value(Json::arrayValue);
    m["volumes"] = Json::Value(Json::arrayValue);
    return m;
}

// A disk of `sizeMb`; bus is a name ("sata", "usb") or a bus-type number.
inline Json::Value& AddDisk(Json::Value& m, int number, const char* style, unsigned long long sizeMb,
                            const Json::Value& bus = "sata") {
    Json::Value d;
    d["number"] = number;
    d["bus"] = bus;
    d["product"] = "Test Disk " + std::to_string(number);
    d["size"] = Json::UInt64(sizeMb * MB);
    d["style"] = style;
    d["partitions"] = Json::Value(Json::arrayValue);
    return m["disks"].append(d);
}

// A layout entry; MBR type "0x07" or a GPT type ("basic", "msr", a GUID).
inline Json::Value& AddPartition(Json::Value& disk, int number, unsigned long long offsetMb,
                                 unsigned long long lengthMb, const char* type) {
    Json::Value p;
    p["number"] = number;
    p["offset"] = Json::UInt64(offsetMb * MB);
    p["length"] = Json::UInt64(lengthMb * MB);
    p["type"] = type;
    return disk["partitions"].append(p);
}

// A volume; letter "" for none.
inline Json::Value& AddVolume(Json::Value& m, int disk, int partition, const char* letter,
                              const char* fileSystem = "NTFS", double freeMb = 100) {
    Json::Value v;
    v["disk"] = disk;
    v["partition"] = partition;
    if (*letter)
        v["letter"] = letter;
    v["file_system"] = fileSystem;
    v["label"] = "Vol" + std::to_string(disk) + "-" + std::to_string(partition);
    v["free_mb"] = freeMb;
    return m["volumes"].append(v);
}

inline std::string Text(const Json::Value& m) {
    Json::StreamWriterBuilder builder;
    return Json::writeString(builder, m);
}

}  // namespace model

// UTF-8 of a framework string, for test messages.
inline std::string U8(const CString& text) { return simmachine::WideToUtf8(std::wstring(text.GetString())); }
