// CPU time that an idle client in the lobby costs per second of wall time.
// Runs KORVANE headless twice, idling 1 s and then N s in the lobby, and
// divides the difference of CPU time by the difference of wall time, so the
// start-up cost drops out. Goal: under 2 % of one core.
//
//   idle_client_bench BUILD_DIR [SECONDS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A configuration record of a player who has set everything up, so the
// client goes straight to its lobby.
void write_config(const fs::path& path) {
    std::vector<unsigned char> rec(477, 0);
    rec[0] = 6;
    auto put = [&](size_t at, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) rec[at + i] = static_cast<unsigned char>(s[i]);
    };
    put(1, "0140000001");
    put(22, "0140000002");
    put(43, "Banc");
    rec[61] = 1;
    rec[63] = 1;
    rec[93] = 1;
    put(103, "essai");
    rec[409] = 1;
    rec[411] = 0x80;  // 38400
    rec[412] = 0x96;
    put(417, "AT&F");
    put(458, "T");
    put(460, "+++");
    put(464, "ATH0");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(rec.data()), static_cast<std::streamsize>(rec.size()));
}

struct Run {
    double wall_s;
    double cpu_s;
};

Run run_client(const fs::path& build, const fs::path& drive, int idle_ms) {
    fs::path script = drive / "idle.txt";
    std::ofstream(script) << "wait-text \"  LOCAL  \" 20000\nwait " << idle_ms << "\n";
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("PC_DRIVE_C", drive.c_str(), 1);
        setenv("PC_DISPLAY", "headless", 1);
        setenv("PC_INPUT", script.c_str(), 1);
        unsetenv("PC_SCREENSHOT");
        std::string pc = (build / "bin" / "pc").string();
        execl(pc.c_str(), pc.c_str(), "C:\\KORVANE\\KORVANE", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 100) {
        std::fprintf(stderr, "the client did not idle as expected (status %d)\n", status);
        std::exit(1);
    }
    return {wall, cpu};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUILD_DIR [SECONDS]\n", argv[0]);
        return 2;
    }
    fs::path build = fs::absolute(argv[1]);
    int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    fs::path drive = fs::temp_directory_path() / ("korv_idle_" + std::to_string(getpid()));
    fs::create_directories(drive / "KORVANE");
    for (const auto& f : fs::directory_iterator(build / "dist")) {
        fs::copy_file(f.path(), drive / "KORVANE" / f.path().filename(),
                      fs::copy_options::overwrite_existing);
    }
    std::ofstream(drive / "AUTOEXEC.BAT") << "PATH C:\\KORVANE\r\n";
    write_config(drive / "KORVANE" / "KORVANE.CFG");

    Run short_run = run_client(build, drive, 1000);
    Run long_run = run_client(build, drive, 1000 + seconds * 1000);
    double per_second = (long_run.cpu_s - short_run.cpu_s) / (long_run.wall_s - short_run.wall_s);
    std::printf("idle client: %.3f %% of one core (%.3f s CPU over %.1f s of idling)\n",
                per_second * 100.0, long_run.cpu_s - short_run.cpu_s,
                long_run.wall_s - short_run.wall_s);
    fs::remove_all(drive);
    return per_second < 0.02 ? 0 : 1;
}
