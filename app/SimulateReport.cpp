// The simulator's table, CSV, plots and progress bar.
#include "app/SimulateReport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; WritePlots hands it on so that gnuplot runs in the
// same environment.
extern char** environ;

namespace Velmora::App::Simulation {
namespace {
// Fixed notation keeps large sums free of exponents: 1234567 with 2 decimals gives 1234567.00, not
// 1.23457e+06.
std::string Fixed(double v, int decimals) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(decimals) << v;
    return s.str();
}

// "3d 04:05" from hours.
std::string Elapsed(double hours) {
    // Rounding to whole minutes before splitting lets the carry reach the hours and days: 23.995
    // hours become 1440 minutes, shown as "1d 00:00".
    const auto minutes = static_cast<long long>(std::llround(hours * 60));
    char buf[48];
    // 4565 minutes give 3 days, 76 % 24 = 4 hours and 5 minutes: "3d 04:05".
    std::snprintf(buf, sizeof buf, "%lldd %02lld:%02lld", minutes / 1440, minutes / 60 % 24, minutes % 60);
    return buf;
}

// A text inside gnuplot's single quotes.
std::string Quoted(const std::string& text) {
    // Inside single quotes gnuplot takes a doubled quote for one and leaves backslashes alone, so
    // nothing else needs escaping.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Only these milestones get a caption on the plots; the others are faint lines.
bool Captioned(const Milestone& m) { return m.kind == "house" || m.kind == "periphery" || m.kind == "last" || m.kind == "max"; }
}  // namespace

void WriteMilestoneTable(const Report& r, std::ostream& out) {
    out << "# Milestones: policy " << r.policyName << ", " << r.days << " days\n\n";
    out << "| milestone | reached after | hours | streams | device time |\n";
    out << "|---|---|---|---|---|\n";
    for (const auto& m : r.milestones)
        out << "| " << m.name << " | " << Elapsed(m.hours) << " | " << Fixed(m.hours, 2) << " | " << m.streams << " | "
            << m.when << " |\n";
    if (r.milestones.empty()) out << "| (none reached) | | | | |\n";
    if (!r.skipped.empty()) {
        out << "\nNot played (the scene has no screen for it): ";
        for (size_t i = 0; i < r.skipped.size(); ++i) out << (i ? ", " : "") << r.skipped[i];
        out << ".\n";
    }
}

// WritePlots picks columns by number (1, 3, 5, 6, 8 and 10), so a column added or moved here must
// be followed there.
void WriteCsv(const Report& r, std::ostream& out) {
    out << "hours,day,event,streams,money,experience,energy,viewers,reward,income_per_hour\n";
    for (const auto& s : r.samples) {
        // A negative viewer count becomes an empty field, which keeps session rows apart from a
        // stream that ended with 0 viewers.
        out << Fixed(s.hours, 4) << ',' << s.day << ',' << s.event << ',' << s.streams << ',' << Fixed(s.money, 2) << ','
            << Fixed(s.experience, 2) << ',' << Fixed(s.energy, 0) << ',' << (s.viewers >= 0 ? Fixed(s.viewers, 2) : "")
            << ',' << Fixed(s.reward, 2) << ',' << Fixed(s.incomePerHour, 2) << '\n';
    }
}

// Expects series.csv to be in the directory already; here only its path is written into the
// script.
void WritePlots(const Report& r, const std::string& dir) {
    namespace fs = std::filesystem;
    // Absolute, so the paths in the script hold from whatever directory gnuplot is run.
    const fs::path base = fs::absolute(dir);
    const std::string csv = (base / "series.csv").string();
    std::ostringstream gp;
    gp << "# Draws the simulation's plots from series.csv (gnuplot " << "plot.gp" << ").\n"
       << "set terminal pngcairo size 1000,560 font 'DejaVu Sans,11'\n"
       << "set datafile separator ','\n"
       << "set grid lc rgb '#DDDDDD'\n"
       << "set key bottom right box opaque\n"
       << "set xlabel 'days since the first start'\n"
       << "set xrange [0:" << r.days << "]\n";
    // Captions closer than this to the last one would print over it: their lines stay.
    const double room = std::max(1, r.days) * 0.018;
    // Far enough to the left that the first caption always has room.
    double lastCaption = -1e9;
    // Room is measured from the last printed caption only, so milestones must come in time order.
    // Over 30 days the room is 0.54: of captions at days 2.0, 2.3 and 2.6 the second is dropped,
    // and the third, 0.6 from the first, is printed.
    for (const auto& m : r.milestones) {
        const double x = m.hours / 24;
        if (Captioned(m)) {
            gp << "set arrow from " << x << ", graph 0 to " << x << ", graph 1 nohead lc rgb '#C84646' dt 2 lw 1\n";
            if (x - lastCaption < room) continue;
            lastCaption = x;
            gp << "set label " << Quoted(m.name) << " at " << x << ", graph 0.97 rotate by 90 right offset -0.6,0 font ',8' tc rgb '#7A2020'\n";
        } else {
            gp << "set arrow from " << x << ", graph 0 to " << x << ", graph 0.06 nohead lc rgb '#7856DC' lw 1\n";
        }
    }
    const std::string title = " (policy " + r.policyName + "; red: houses and periphery, violet ticks: game levels)";
    // A series without a single positive value (nothing earned yet) is drawn as a flat line:
    // gnuplot refuses a plot whose points are all undefined.
    auto any = [&](auto field) {
        return std::any_of(r.samples.begin(), r.samples.end(), [&](const Sample& s) { return field(s) > 0; });
    };
    auto plot = [&](const char* file, const std::string& heading, const char* ylabel, bool logScale, bool has,
                    const std::string& usingSpec, const char* style) {
        gp << "set output " << Quoted((base / file).string()) << "\n"
           << "set title " << Quoted(heading + title) << "\nset ylabel " << Quoted(ylabel) << "\n";
        // Settings persist from one plot to the next in the same gnuplot run, so both branches set
        // scale and format. An empty series needs the linear scale, as its flat line lies at 0.
        if (logScale && has) gp << "set logscale y\nset format y '10^{%T}'\n";
        else gp << "unset logscale y\nset format y '%g'\n";
        // The skip passes over the CSV's header row.
        if (has) gp << "plot " << Quoted(csv) << " skip 1 using " << usingSpec << " " << style << "\n";
        else gp << "set yrange [0:1]\nplot 0 with lines lc rgb '#999999' title 'none yet'\nset yrange [*:*]\n";
    };
    // Hours are divided by 24 to match the axis in days. 1/0 marks a point as undefined, so
    // gnuplot leaves out values of 0, which a log scale cannot show.
    plot("money.png", "Money", "$", true, any([](const Sample& s) { return s.money; }), "($1/24):($5>0?$5:1/0)",
         "with lines lw 2 lc rgb '#D9A21F' title 'money'");
    plot("experience.png", "Experience", "XP", true, any([](const Sample& s) { return s.experience; }),
         "($1/24):($6>0?$6:1/0)", "with lines lw 2 lc rgb '#2E9BD6' title 'experience'");
    plot("income.png", "Income per hour, over the last 24 hours", "$ per hour", true,
         any([](const Sample& s) { return s.incomePerHour; }), "($1/24):($10>0?$10:1/0)",
         "with lines lw 2 lc rgb '#3CAA5A' title 'income per hour'");
    // The event column is tested as well, so only stream rows give points.
    plot("viewers.png", "Viewers at the end of each stream", "viewers", false, any([](const Sample& s) { return s.viewers; }),
         "($1/24):(strcol(3) eq 'stream' && $8>0 ? $8 : 1/0)",
         "with points pt 7 ps 0.35 lc rgb '#7856DC' title 'viewers per stream'");
    // Closes the last picture; the earlier ones are closed when the next output is set.
    gp << "unset output\n";

    const fs::path script = base / "plot.gp";
    {
        // The inner block closes the stream, so the script is written out before gnuplot opens it.
        std::ofstream f(script);
        f << gp.str();
        if (!f) throw std::runtime_error("cannot write " + script.string());
    }
    // gnuplot's own messages go to a file beside the plots, so a failure can be read there.
    const std::string log = (base / "plot.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no input to read, gnuplot cannot wait on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order added: standard error must be joined after standard output points
    // to the log, or it would keep the old target.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = "gnuplot", path = script.string();
    // The argument array takes writable char pointers, hence the local strings, which must outlive
    // the spawn call.
    char* argv[] = {program.data(), path.data(), nullptr};
    pid_t pid = 0;
    // Searches PATH and returns the error number itself instead of setting errno. A zero means
    // only that the child was started; its outcome comes from waitpid.
    const int rc = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot run gnuplot (install gnuplot-nox: tools/install-deps.sh); the plot script is " + path);
    int status = 0;
    // A signal can interrupt the wait before gnuplot ends; then it is simply repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit code has a meaning only after a normal exit, so death by a signal is tested first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("gnuplot failed on " + path + "; its messages are in " + log);
    for (const char* png : {"money.png", "experience.png", "income.png", "viewers.png"})
        if (!fs::exists(base / png) || fs::file_size(base / png) == 0)
            throw std::runtime_error(std::string("gnuplot drew no ") + png + "; its messages are in " + log);
}

void ProgressBar::Show(double done, double total, const std::string& note) {
    if (!_enabled) return;
    constexpr int kCells = 30;
    // A total of zero or less counts as finished, which also avoids the division.
    const double share = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 1;
    const int cells = static_cast<int>(share * kCells);
    // The percentage alone does not cause a redraw: 13 cells cover 43.3% up to 46.7%, and the
    // number shown stays until a cell or the note changes.
    if (cells == _lastCells && note == _lastNote) return;
    _lastCells = cells;
    _lastNote = note;
    _shown = true;
    // The carriage return goes back over the old bar, and the escape sequence erases what a longer
    // note left behind. The flush is needed because no newline is written.
    _err << "\r[" << std::string(static_cast<size_t>(cells), '#') << std::string(static_cast<size_t>(kCells - cells), '.')
         << "] " << std::setw(3) << static_cast<int>(share * 100) << "% " << note << "\x1b[K" << std::flush;
}

void ProgressBar::Finish() {
    // Ends the bar's line only if one was drawn; clearing the flag keeps a second call from adding
    // an empty line.
    if (_enabled && _shown) _err << "\n" << std::flush;
    _shown = false;
}

}  // namespace Velmora::App::Simulation
