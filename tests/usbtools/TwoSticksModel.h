// The model of a machine with two sticks and an internal disk numbered
// between them, for the tests of what may change a stick: disk 0 the system
// (C:, D:), disk 1 an 8 GB stick E:, disk 2 an internal disk F:, disk 3 a
// 32 GB stick G:.
#pragma once

#include <json/json.h>

#include "tests/disk/ModelBuilder.h"

inline Json::Value TwoSticksModel() {
    Json::Value m = model::Machine();
    Json::Value& system = model::AddDisk(m, 0, "mbr", 20480);
    model::AddPartition(system, 1, 1, 10000, "0x07");
    model::AddPartition(system, 2, 10001, 10000, "0x07");
    model::AddVolume(m, 0, 1, "C", "NTFS", 5000);
    model::AddVolume(m, 0, 2, "D", "NTFS", 9000);
    Json::Value& stick = model::AddDisk(m, 1, "mbr", 8192, "usb");
    stick["removable"] = true;
    model::AddPartition(stick, 1, 1, 8191, "0x0C");
    model::AddVolume(m, 1, 1, "E", "FAT32", 8000);
    model::AddPartition(model::AddDisk(m, 2, "mbr", 8192, "sata"), 1, 1, 8000, "0x07");
    model::AddVolume(m, 2, 1, "F", "NTFS", 7000);
    Json::Value& big = model::AddDisk(m, 3, "mbr", 32768, "usb");
    big["removable"] = true;
    model::AddPartition(big, 1, 1, 32000, "0x0C");
    model::AddVolume(m, 3, 1, "G", "FAT32", 30000);
    return m;
}
