// CPU time that an idle client costs per second of wall time, logged in and
// in the lobby ON LINE: the reference server (a child, on the port given or
// a free one) has its account, and the client dials it through a line box
// modem. Runs KORVANE headless twice, idling 1 s and then N s in the lobby
// once its own line is in the players list, and divides the difference of CPU
// time by the difference of wall time, so the start-up, the login and the
// hang-up drop out. Goal: under 2 % of one core.
//
//   idle_client_bench BUILD_DIR [SECONDS] [--port PORT]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

// The reference server with the player's account, logging to the drive's
// folder; its pid, and the port it listens on.
pid_t start_server(const fs::path& build, const fs::path& dir, int port_setting, int& port) {
    const std::string server = (build / "bin" / "korvane-server").string();
    const std::string db = (dir / "korvane.db").string();
    const std::string log = (dir / "server.log").string();
    const std::string add = "printf 'essai\\n' | '" + server + "' --db '" + db +
                            "' --hash-cost min adduser Banc --credit 10 >/dev/null";
    if (std::system(add.c_str()) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        const std::string listen = "127.0.0.1:" + std::to_string(port_setting);
        execl(server.c_str(), server.c_str(), "--db", db.c_str(), "--hash-cost", "min", "--listen",
              listen.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
        std::ifstream f(log);
        std::string line;
        while (std::getline(f, line)) {
            const size_t at = line.find("listening on 127.0.0.1 port ");
            if (at != std::string::npos) {
                port = std::atoi(line.c_str() + at + 28);
                return pid;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

Run run_client(const fs::path& build, const fs::path& drive, int idle_ms) {
    static int runs = 0;
    fs::path script = drive / "idle.txt";
    // Logged in once its own line is in the list; the hang-up ends the call.
    std::ofstream(script) << "wait-text \"  LOCAL  \" 20000\nkey F9\n"
                          << "wait-text \" ON LINE \" 60000\nwait-text \"Banc           \" 60000\n"
                          << "wait " << idle_ms
                          << "\nkey Shift+F9\nwait-text \"  LOCAL  \" 60000\n";
    // A line box of its own each run: none is left with the call up.
    const fs::path boxes = drive / ("lb" + std::to_string(++runs));
    fs::create_directories(boxes);
    fs::permissions(boxes, fs::perms::owner_all);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("PC_DRIVE_C", drive.c_str(), 1);
        setenv("PC_DISPLAY", "headless", 1);
        setenv("PC_INPUT", script.c_str(), 1);
        setenv("PC_COM1", "modem", 1);
        setenv("PC_PHONEBOOK", (drive / "phonebook.txt").c_str(), 1);
        setenv("PC_LINEBOX_DIR", boxes.c_str(), 1);
        setenv("PC_LINEBOX_IDLE", "2", 1);
        setenv("PC_LINEBOX_BIN", (build / "bin" / "linebox").c_str(), 1);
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
        std::fprintf(stderr, "the client did not idle as expected (status %d, in %s)\n", status,
                     drive.c_str());
        return {-1, 0};
    }
    return {wall, cpu};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    int port_setting = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--port" && i + 1 < argc) {
            port_setting = std::atoi(argv[++i]);
        } else {
            args.emplace_back(argv[i]);
        }
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: %s BUILD_DIR [SECONDS] [--port PORT]\n", argv[0]);
        return 2;
    }
    fs::path build = fs::absolute(args[0]);
    int seconds = args.size() > 1 ? std::atoi(args[1].c_str()) : 10;
    fs::path drive = fs::temp_directory_path() / ("korv_idle_" + std::to_string(getpid()));
    fs::create_directories(drive / "KORVANE");
    for (const auto& f : fs::directory_iterator(build / "dist")) {
        fs::copy_file(f.path(), drive / "KORVANE" / f.path().filename(),
                      fs::copy_options::overwrite_existing);
    }
    std::ofstream(drive / "AUTOEXEC.BAT") << "PATH C:\\KORVANE\r\n";
    write_config(drive / "KORVANE" / "KORVANE.CFG");
    int port = 0;
    const pid_t server = start_server(build, drive, port_setting, port);
    if (server < 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    std::ofstream(drive / "phonebook.txt") << "0140000001 127.0.0.1:" << port << "\n"
                                           << "0140000002 127.0.0.1:" << port << "\n";

    Run short_run = run_client(build, drive, 1000);
    Run long_run =
        short_run.wall_s < 0 ? short_run : run_client(build, drive, 1000 + seconds * 1000);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    if (long_run.wall_s < 0) return 1;
    double per_second = (long_run.cpu_s - short_run.cpu_s) / (long_run.wall_s - short_run.wall_s);
    std::printf("idle client ON LINE: %.3f %% of one core (%.3f s CPU over %.1f s of idling)\n",
                per_second * 100.0, long_run.cpu_s - short_run.cpu_s,
                long_run.wall_s - short_run.wall_s);
    fs::remove_all(drive);
    return per_second < 0.02 ? 0 : 1;
}
