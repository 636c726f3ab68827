// Reports and workbooks of a million records: lanzhou-cli report against reading the input and
// writing as many bytes, the report's size against the jsonl's, opening a report of 100,000
// keywords in headless Chromium against a bare <pre> page of them, and convert --format xlsx
// against a bare libxlsxwriter loop writing the same cells, with its peak memory.
#include "BenchRow.h"
#include "RecordReader.h"

#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace lanzhou;

// Wall-clock seconds of one child run and its exit code; status stays -1 when the child did not
// exit normally, for example when a signal killed it.
struct Run {
    double seconds = 0;
    int status = -1;
};

// Runs `program` with `arguments` to the end, standard output into `out` (or nowhere).
Run runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& out = "/dev/null") {
    // The clock starts before the fork, so each time includes process creation, exec and start-up,
    // not just the program's own work.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // The child's standard output is truncated or created at `out`, and its standard error goes to
    // /dev/null so that its diagnostics stay out of the bench rows.
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        // execv does no PATH search, so `program` must be a full path; argv[0] is that path and
        // the list ends in nullptr. If exec fails, _exit(127) leaves the child without flushing
        // the stdio buffers it inherited.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Returns the file's bytes, or an empty string when it cannot be read.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Returns -1 when stat fails, for example when the program did not write the file.
off_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct Keyword {
    std::string keyword, parent, seed;
    int level;
};

// A crawl's shape: 1,000 seeds, each keyword a parent plus a CJK or Latin word, three levels.
std::vector<Keyword> makeRecords(size_t count) {
    // The table holds 16 words, matching the `random() % 16` below.
    static const char* const kWords[] = {"价格",   "多少钱", "怎么样", "推荐", "排行",   "图片",
                                         "哪个好", "官网",   "教程",   "区别", "review", "price",
                                         "best",   "2025",   "品牌",   "型号"};
    // The fixed seed makes every run build the same records.
    std::mt19937 random(7);
    std::vector<Keyword> records;
    records.reserve(count);
    std::vector<std::string> previous;
    // The 1,000 seed names are the parents of level 1 and the seeds of every record.
    for (int s = 0; s < 1000; ++s)
        previous.push_back("种子" + std::to_string(s));
    size_t levelStart = 0;
    int level = 1;
    while (records.size() < count) {
        const size_t i = records.size();
        // A level ends once each parent has three children, and that level's keywords become the
        // next parents, up to level 3. With 1,000 seeds, level 1 is records 0 to 2,999 and level 2
        // is records 3,000 to 11,999. Level 3 then runs from 12,000 to `count` over 9,000 parents.
        if (i >= levelStart + previous.size() * 3 && level < 3) {
            std::vector<std::string> next;
            for (size_t j = levelStart; j < i; ++j)
                next.push_back(records[j].keyword);
            previous.swap(next);
            levelStart = i;
            ++level;
        }
        // Dividing by 3 gives three consecutive records per parent. The modulo wraps the parents
        // when level 3 runs past three children each.
        const std::string& parent = previous[(i - levelStart) / 3 % previous.size()];
        Keyword k{parent + kWords[random() % 16] + std::to_string(i % 97), parent, {}, level};
        // Below level 1 the seed is copied from record (i * 7919) % levelStart of an earlier
        // level, so it is always one of the seed names. At i = 3,000 that is record 0, whose seed
        // is 种子0. The levelStart == 0 test only keeps the modulo off zero.
        k.seed = level == 1 ? parent : records[levelStart == 0 ? 0 : (i * 7919) % levelStart].seed;
        records.push_back(std::move(k));
    }
    return records;
}

// Strings go in unescaped; the generated text holds no quotes or backslashes.
std::string jsonl(const std::vector<Keyword>& records) {
    std::string out;
    for (const Keyword& k : records)
        out += "{\"keyword\":\"" + k.keyword + "\",\"parent\":\"" + k.parent + "\",\"seed\":\"" +
               k.seed + "\",\"level\":" + std::to_string(k.level) + ",\"source\":\"related\"}\n";
    return out;
}

std::string csv(const std::vector<Keyword>& records) {
    // The output opens with a UTF-8 byte order mark and a header, and uses CR LF endings. Fields
    // are unquoted because the generated text has no commas.
    std::string out = "\xEF\xBB\xBFkeyword,parent,seed,level,source\r\n";
    for (const Keyword& k : records)
        out += k.keyword + "," + k.parent + "," + k.seed + "," + std::to_string(k.level) +
               ",related\r\n";
    return out;
}

// The baseline of the report: read the input whole and write `bytes` bytes in one process.
double readAndWrite(const std::string& input, size_t bytes, const std::string& output) {
    // Makes one timed pass. Every 4,096th output byte is taken from the input, so the read cannot
    // be skipped. For bytes = 10,000, positions 0, 4096 and 8192 take in[0], in[4096 % size] and
    // in[8192 % size].
    return bench::bestSeconds(1, [&] {
        const std::string in = readFile(input);
        std::string out(bytes, 'x');
        for (size_t i = 0; i < bytes; i += 4096)
            out[i] = in[i % in.size()];
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        file.write(out.data(), static_cast<std::streamsize>(out.size()));
    });
}

// Reads the CSV back through the program's own reader and copies each field into an owned string.
// A file that fails to open yields no records, and reading stops at the first failing next().
std::vector<Keyword> readRecords(const std::string& path) {
    std::vector<Keyword> records;
    report::RecordReader reader;
    std::string error;
    report::Record record;
    if (reader.open(path, &error))
        while (reader.next(record, &error))
            records.push_back({std::string(record.keyword), std::string(record.parent),
                               std::string(record.seed), record.level});
    return records;
}

// The same cells as convert writes, from memory, in constant-memory mode.
double bareXlsx(const std::vector<Keyword>& records, const std::string& path) {
    // Constant-memory mode flushes each row as it goes, so rows must be written in increasing
    // order: the header at row 0, then the records from row 1.
    return bench::bestSeconds(1, [&] {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Keywords");
        const char* header[] = {"keyword", "parent", "seed", "level", "source"};
        for (lxw_col_t c = 0; c < 5; ++c)
            worksheet_write_string(sheet, 0, c, header[c], nullptr);
        lxw_row_t row = 1;
        for (const Keyword& k : records) {
            worksheet_write_string(sheet, row, 0, k.keyword.c_str(), nullptr);
            worksheet_write_string(sheet, row, 1, k.parent.c_str(), nullptr);
            worksheet_write_string(sheet, row, 2, k.seed.c_str(), nullptr);
            worksheet_write_number(sheet, row, 3, k.level, nullptr);
            worksheet_write_string(sheet, row, 4, "related", nullptr);
            ++row;
        }
        // Closing writes the file, so the timed span includes it.
        workbook_close(book);
    });
}

// Loads the page in headless Chromium with its own profile directory, so that no cache carries
// over between loads. The host resolver rule fails every lookup, keeping the load off the network.
// Chromium writes the DOM, as it stands after the page's scripts, to standard output, which is
// redirected into page + ".dom"; the function returns that DOM and sets `seconds` to the wall
// time.
std::string chromiumDump(const std::string& page, const std::string& profile, double& seconds) {
    const std::string out = page + ".dom";
    std::vector<std::string> arguments = {"--headless",
                                          "--disable-gpu",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--user-data-dir=" + profile,
                                          "--host-resolver-rules=MAP * ~NOTFOUND",
                                          "--dump-dom",
                                          "file://" + page};
    // Chromium will not start its sandbox as root.
    if (::geteuid() == 0)
        arguments.insert(arguments.begin(), "--no-sandbox");
    seconds = runProgram("/usr/bin/chromium", arguments, out).seconds;
    return readFile(out);
}

} // namespace

int main() {
    char folder[] = "/tmp/lanzhou-bench-report-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const std::string dir = folder;
    // The CLI is started with execv, so this must be a full path.
    const std::string cli = LANZHOU_CLI_PROGRAM;

    const std::string jsonlPath = dir + "/m.jsonl";
    const std::string csvPath = dir + "/m.csv";
    const std::string smallJsonl = dir + "/h.jsonl";
    const std::string prePage = dir + "/pre.html";
    std::string lastOfHundred;
    {
        const std::vector<Keyword> million = makeRecords(1'000'000);
        std::ofstream(jsonlPath, std::ios::binary) << jsonl(million);
        std::ofstream(csvPath, std::ios::binary) << csv(million);
        const std::vector<Keyword> hundred(million.begin(), million.begin() + 100'000);
        std::ofstream(smallJsonl, std::ios::binary) << jsonl(hundred);
        std::string pre = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                          "</head><body><pre>";
        for (const Keyword& k : hundred)
            pre += k.keyword + "\n";
        pre += "</pre></body></html>\n";
        std::ofstream(prePage, std::ios::binary) << pre;
        lastOfHundred = hundred.back().keyword;
    }

    // 1. The report of a million records.
    const std::string html = dir + "/m.html";
    const Run report = runProgram(cli, {"report", jsonlPath, "--output", html});
    const off_t htmlSize = fileSize(html);
    // The report counts as whole only if the CLI exits with 0 and the output contains 种子999, the
    // last seed name.
    const bool whole = report.status == 0 && readFile(html).find("种子999") != std::string::npos;
    // The baseline writes exactly as many bytes as the report, so the ratio compares equal output
    // volumes.
    const double baseline = readAndWrite(jsonlPath, static_cast<size_t>(htmlSize), dir + "/copy");
    const double ratio = report.seconds / baseline;
    bench::printRow("report of 1,000,000 records (with word groups) / read input + write as many "
                    "bytes",
                    ratio, "<= 3", whole && ratio <= 3);
    const double sizeRatio =
        static_cast<double>(htmlSize) / static_cast<double>(fileSize(jsonlPath));
    bench::printRow("report file size / jsonl input size", sizeRatio, "<= 1.5",
                    whole && sizeRatio <= 1.5);
    // This run overwrites the same HTML file; only its time and exit status are checked.
    const Run plain = runProgram(cli, {"report", jsonlPath, "--no-groups", "--output", html});
    bench::printRow("report of 1,000,000 records --no-groups / read input + write as many bytes",
                    plain.seconds / baseline, "<= 3",
                    plain.status == 0 && plain.seconds / baseline <= 3);

    // 2. Opening a report of 100,000 keywords in headless Chromium.
    const std::string page = dir + "/h.html";
    // This run's status goes unchecked; a missing or broken page fails the `ready` checks below.
    runProgram(cli, {"report", smallJsonl, "--output", page});
    double best = 1e300;
    double bestPre = 1e300;
    bool ready = true;
    // Each round loads both pages with fresh profiles, and the best time of the three rounds is
    // kept for each page.
    for (int i = 0; i < 3; ++i) {
        double seconds = 0;
        const std::string dom = chromiumDump(page, dir + "/profile" + std::to_string(i), seconds);
        // The report's page counts as ready only if its DOM has the data-ready marker and the
        // "100,000 / 100,000" count.
        ready = ready && dom.find("data-ready=\"1\"") != std::string::npos &&
                dom.find("100,000 / 100,000") != std::string::npos;
        best = std::min(best, seconds);
        const std::string preDom =
            chromiumDump(prePage, dir + "/preprofile" + std::to_string(i), seconds);
        // The last keyword shows that the bare page rendered to its end.
        ready = ready && preDom.find(lastOfHundred) != std::string::npos;
        bestPre = std::min(bestPre, seconds);
    }
    bench::printRow("open a 100,000-keyword report in headless Chromium until ready / a bare "
                    "<pre> page",
                    best / bestPre, "<= 3", ready && best / bestPre <= 3);

    // 3. The workbook of a million records.
    const std::string xlsx = dir + "/m.xlsx";
    // Peak memory as GNU time reports it: a child forked from this large process would count
    // this process's pages as its own.
    const std::string peakFile = dir + "/peak";
    // GNU time writes the child's peak resident memory in KB to peakFile and exits with the
    // child's status.
    const Run convert =
        runProgram("/usr/bin/time", {"-f", "%M", "-o", peakFile, cli, "convert", csvPath,
                                     "--format", "xlsx", "--output", xlsx});
    // A missing or unreadable peak file gives 0, which fails the peakKb > 0 check below.
    const long peakKb = std::atol(readFile(peakFile).c_str());
    const double bare = bareXlsx(readRecords(csvPath), dir + "/bare.xlsx");
    // The converted workbook must be at least half the size of the bare one, as a sign that it
    // holds the rows.
    const bool wrote = convert.status == 0 && fileSize(xlsx) > fileSize(dir + "/bare.xlsx") / 2;
    bench::printRow("convert 1,000,000 records to xlsx / a bare libxlsxwriter loop",
                    convert.seconds / bare, "<= 1.3", wrote && convert.seconds / bare <= 1.3);
    const double peakMb = static_cast<double>(peakKb) / 1024.0;
    bench::printRow("convert to xlsx: peak memory in MB (1,000,000 records)", peakMb, "<= 64",
                    wrote && peakKb > 0 && peakMb <= 64);

    // The directory comes from mkdtemp's template and holds no spaces, so the shell command takes
    // it as one argument.
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
