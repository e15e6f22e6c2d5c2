// The instruction-set level the engine's kernel tables are built for.
//
// Every decoder keeps its hot loops behind a kernel table with a plain reference entry
// for each kernel; faster entries are installed on top of it level by level. The level
// in force is the highest the processor offers (SSE2 is the x86-64 baseline), lowered by
// the environment variable RIRUVUZI_CPU_LEVEL ("reference", "sse2", "sse41" or "avx2"),
// so that the reference path, or any level below the machine's, can be run and checked.
// A level above what the processor offers is never used; an unknown value is ignored.
// The answer is computed once and is the same for the whole process.
#pragma once

enum CpuLevel : int {
    kCpuLevelReference = 0,  // plain C++ only
    kCpuLevelSse2 = 1,
    kCpuLevelSse41 = 2,
    kCpuLevelAvx2 = 3,
};

// The highest level the processor (and operating system, for AVX state) supports.
CpuLevel CpuDetectedLevel();
// The level kernel tables should use: the detected level, capped by RIRUVUZI_CPU_LEVEL.
CpuLevel CpuActiveLevel();
// A level asked for by a caller (a test, a benchmark) as a kernel table may serve it:
// lowered to the detected level, raised to the reference level.
CpuLevel CpuUsableLevel(CpuLevel requested);
// Lower-case name of a level as RIRUVUZI_CPU_LEVEL spells it.
const char* CpuLevelName(CpuLevel level);
// Parses a RIRUVUZI_CPU_LEVEL value; false for null or an unknown name.
bool CpuLevelParse(const char* text, CpuLevel* level);
