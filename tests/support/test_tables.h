// SPDX-License-Identifier: MIT
// The transform tables for one length, built on construction and released
// when the record goes out of scope.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "fft/fft.h"

struct TestTables {
    double* cos_table = nullptr;
    double* sin_table = nullptr;
    int32_t* bitrev_table = nullptr;
    explicit TestTables(int32_t n) { fft_create_tables(&cos_table, &sin_table, &bitrev_table, n); }
    ~TestTables() {
        std::free(cos_table);
        std::free(sin_table);
        std::free(bitrev_table);
    }
    TestTables(const TestTables&) = delete;
    TestTables& operator=(const TestTables&) = delete;
};
