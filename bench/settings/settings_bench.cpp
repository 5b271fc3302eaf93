// Reading Settings.ini: a job load (about twenty keys) and a single key, on files of random
// bytes (no valid code page 936 line) of 1 and 16 MB, and on a settings file as the program
// writes it. The cost grows with the file's size, not with its square.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "settings.h"

namespace {

std::string ScratchFile(const std::string& name, const std::string& bytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vc-bench-" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string RandomBytes(size_t size) {
    std::string bytes(size, '\0');
    uint64_t seed = 0x9E3779B97F4A7C15u;
    for (char& c : bytes) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        c = char(seed >> 56);
    }
    return bytes;
}

void LoadJob(benchmark::State& state, const std::string& path, size_t bytes) {
    const vc::Settings settings(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(vc::LoadJobDefaults(settings, vc::kEditionAll, vc::JobLoader::WatchFolder));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    std::remove(path.c_str());
}

void OneKey(benchmark::State& state, const std::string& path, size_t bytes) {
    const vc::Settings settings(path);
    for (auto _ : state) benchmark::DoNotOptimize(settings.GetText("pattern"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    std::remove(path.c_str());
}

void BM_LoadJobRandom(benchmark::State& state) {
    const size_t size = size_t(state.range(0)) << 20;
    LoadJob(state, ScratchFile("load.ini", RandomBytes(size)), size);
}
BENCHMARK(BM_LoadJobRandom)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_OneKeyRandom(benchmark::State& state) {
    const size_t size = size_t(state.range(0)) << 20;
    OneKey(state, ScratchFile("key.ini", RandomBytes(size)), size);
}
BENCHMARK(BM_OneKeyRandom)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// Every key of the table written once, as the program leaves the file.
void BM_LoadJobRealFile(benchmark::State& state) {
    const std::string path = ScratchFile("real.ini", "");
    std::remove(path.c_str());
    const vc::Settings settings(path);
    for (const vc::SettingKey& key : vc::SettingKeys())
        settings.SetText(key.key, key.isText ? "D:/输出/文件夹/" : key.def);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    LoadJob(state, path, size_t(in.tellg()));
}
BENCHMARK(BM_LoadJobRealFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
