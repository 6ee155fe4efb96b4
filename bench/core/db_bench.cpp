// db_save and db_load of the whole station database image. Targets:
// both under 5 ms median (the save runs on the window thread).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/db.h"

namespace {

class DbFileDir {
public:
    DbFileDir() {
        char tmpl[] = "/tmp/dbbench.XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
        file_ = dir_ + "/ALE.DAT";
        db_reset_for_test();
        db_set_file_name(file_.c_str());
        db_load();
        db_save();
    }
    ~DbFileDir() {
        db_set_file_name(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string dir_;
    std::string file_;
};

void BM_DbSave(benchmark::State& state) {
    DbFileDir dir;
    for (auto _ : state) db_save();
}
BENCHMARK(BM_DbSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DbLoad(benchmark::State& state) {
    DbFileDir dir;
    for (auto _ : state) {
        db_reset_for_test();
        db_load();
        benchmark::DoNotOptimize(db_loaded());
    }
}
BENCHMARK(BM_DbLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
