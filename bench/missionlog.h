// The small mission the mission benchmarks make when no archive is named:
// one station's passes, five a day, 600 frames a second apart each, with the
// battery voltage swinging with the orbit and ageing slowly, imported into a
// new archive.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "archive.h"
#include "importer.h"
#include "logimport.h"

namespace quorvat::bench {

// A frame of the made-up mission at bus second `bus`: the battery voltage
// swings with the orbit and ages slowly.
inline std::string missionFrameDigits(std::int64_t bus, int k) {
    unsigned char b[26] = {};
    b[1] = bus & 0xFF, b[2] = (bus >> 8) & 0xFF, b[3] = (bus >> 16) & 0xFF;
    const int page = k % 4;
    const double battery = 4.1 - 0.0005 * (bus / 86400.0) + 0.05 * std::sin(bus / 917.0);
    const int raw = page == 0 ? static_cast<int>(std::lround((battery + 0.05) / 0.0119)) : 400;
    b[6] = 0x30, b[7] = 0x01, b[8] = 3, b[9] = 0x20, b[10] = 0x01;
    b[11] = raw & 0xFF, b[12] = (raw >> 8) & 0xFF;
    b[13] = 0x10, b[15] = k & 0xFF, b[16] = (k >> 8) & 0xFF, b[19] = 4 + page;
    std::string text;
    char hex[3];
    for (unsigned char c : b) {
        std::snprintf(hex, sizeof hex, "%02X", c);
        text += hex;
    }
    return text;
}

// `days` days of one station's passes imported into an archive in `folder`;
// its path. `program` names the benchmark in an error, which ends it.
inline std::string smallMissionArchive(const std::string& folder, int days, const char* program) {
    const std::string log = folder + "/KV-1.log";
    const std::string path = folder + "/mission.sqlite";
    {
        std::ofstream out(log);
        const std::time_t start = 1483228800;  // 2017-01-01 UTC
        int k = 0;
        for (int pass = 0; pass < days * 5; ++pass) {
            for (int i = 0; i < 600; ++i, ++k) {
                const std::int64_t bus = pass * 17280 + i;
                const std::time_t t = start + bus;
                char when[32];
                std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::gmtime(&t));
                out << when << ".250 KV-1 quorvat.org " << missionFrameDigits(bus, k) << '\n';
            }
        }
    }
    archive::OpenResult opened = archive::Archive::open(path);
    if (!opened.archive) {
        std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), opened.error.c_str());
        std::exit(2);
    }
    archive::Importer importer(*opened.archive);
    if (!archive::importLog(importer, log, {}).ok() || !importer.finish()) {
        std::fprintf(stderr, "%s: could not import %s\n", program, log.c_str());
        std::exit(2);
    }
    return path;
}

}  // namespace quorvat::bench
