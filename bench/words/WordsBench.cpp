// Word segmentation against a bare ICU BreakIterator loop over the same keywords, and lanzhou-cli's
// dedupe --ignore-order, filter --exclude (against grep) and group as whole processes.
#include "BenchRow.h"
#include "Gbk.h"
#include "Text.h"
#include "WordSplitter.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace lanzhou;

// Words keywords are made of: Chinese words of one to four characters and Latin words, as
// researchers' lists mix them.
const char* const kChinese[] = {
    "手机", "价格",   "多少钱", "哪个",   "牌子", "好",     "电脑", "笔记本", "推荐",   "排行",
    "排名", "怎么样", "图片",   "视频",   "教程", "官网",   "品牌", "区别",   "二手",   "新款",
    "苹果", "华为",   "小米",   "充电器", "耳机", "蓝牙",   "无线", "游戏",   "办公",   "学生",
    "便宜", "性价比", "最好",   "什么",   "如何", "为什么", "哪里", "买",     "卖",     "租",
    "维修", "安装",   "下载",   "免费",   "中文", "汽车",   "保险", "旅游",   "酒店",   "机票",
    "北京", "上海",   "广州",   "深圳",   "天气", "美食",   "减肥", "健身",   "英语",   "考试",
    "大学", "工作",   "招聘",   "工资",   "房子", "装修",   "家具", "冰箱",   "洗衣机", "空调",
    "电视", "相机",   "镜头",   "手表",   "衣服", "鞋子",   "包包", "化妆品",
};
const char* const kLatin[] = {"iphone", "Pro",  "max", "5G",   "usb",  "type-c", "wifi", "app",
                              "PDF",    "word", "vs",  "mini", "2024", "ai",     "car",  "GPS"};

// A keyword of 2 to 12 characters: Chinese words, now and then a Latin one, sometimes spaces.
class Keywords {
public:
    explicit Keywords(unsigned seed) : m_rng(seed) {}

    std::string next() {
        const size_t target = 2 + m_rng() % 11;
        std::string out;
        size_t characters = 0;
        while (characters < target) {
            std::string word;
            if (m_rng() % 6 == 0)
                word = kLatin[m_rng() % std::size(kLatin)];
            else
                word = kChinese[m_rng() % std::size(kChinese)];
            const size_t length = lengthOf(word);
            if (characters + length > 12 && characters >= 2)
                break;
            // Latin words stand apart; Chinese ones only now and then.
            if (!out.empty() && (m_rng() % 4 == 0 || static_cast<unsigned char>(word[0]) < 0x80))
                out += ' ', ++characters;
            out += word;
            characters += length;
        }
        return out;
    }

    std::mt19937& rng() { return m_rng; }

private:
    static size_t lengthOf(const std::string& utf8) {
        size_t count = 0;
        for (const char c : utf8)
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return count;
    }

    std::mt19937 m_rng;
};

// Times are CPU times (user and system): the bench shares two cores with other work, and a
// process's wall time then measures its neighbours as much as itself.
struct Run {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the fastest of `repeats` runs of `work` in this process.
template <typename Work> double bestCpuSeconds(int repeats, Work&& work) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        timespec start{};
        timespec end{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
        work();
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
        const double took = static_cast<double>(end.tv_sec - start.tv_sec) +
                            static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
        best = std::min(best, took);
    }
    return best;
}

// Runs a program to the end with standard output into `out`; its wall time and peak memory.
Run runProgram(const std::vector<std::string>& arguments, const std::string& out,
               bool cLocale = false) {
    // posix_spawn shares this process's memory until the exec: a forked copy of the bench's large
    // test data would be torn down in the child, on the child's CPU time.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (!cLocale || std::string_view(*e).substr(0, 7) != "LC_ALL=")
            environment.emplace_back(*e);
    if (cLocale)
        environment.emplace_back("LC_ALL=C");
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return {cpuSeconds(usage), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A program started before the bench holds its large test data and run when told: a child's peak
// memory counts what it held before exec, so a child forked later would report the bench's.
class DeferredRun {
public:
    DeferredRun(const std::vector<std::string>& arguments, const std::string& out) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[1]);
            char go = 0;
            if (::read(fds[0], &go, 1) != 1)
                ::_exit(126);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[0]);
        m_go = fds[1];
    }

    // Lets the program run and waits for it.
    Run run() {
        Run result;
        if (m_pid <= 0 || ::write(m_go, "g", 1) != 1)
            return result;
        ::close(m_go);
        int status = 0;
        rusage usage{};
        ::wait4(m_pid, &status, 0, &usage);
        return {cpuSeconds(usage), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
};

// The best of `repeats` runs.
Run bestRun(int repeats, const std::vector<std::string>& arguments, const std::string& out,
            bool cLocale = false) {
    Run best;
    best.seconds = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const Run run = runProgram(arguments, out, cLocale);
        if (run.seconds < best.seconds)
            best = run;
    }
    return best;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

size_t countLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

std::string withTimes(const std::string& figure, double ours, double theirs) {
    char text[96];
    std::snprintf(text, sizeof text, " (CPU %.2f s vs %.2f s)", ours, theirs);
    return figure + text;
}

// The bare loop: each keyword's UTF-8 into one reused UTF-16 buffer, then ICU's word iterator
// over it, counting the boundaries of word-like spans.
double bareIcuLoop(const std::vector<std::string>& utf8, size_t& words) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createWordInstance(icu::Locale("zh"), status));
    std::vector<UChar> buffer(64);
    UText* text = nullptr;
    return bestCpuSeconds(3, [&] {
        words = 0;
        for (const std::string& keyword : utf8) {
            int32_t length = 0;
            status = U_ZERO_ERROR;
            u_strFromUTF8(buffer.data(), static_cast<int32_t>(buffer.size()), &length,
                          keyword.data(), static_cast<int32_t>(keyword.size()), &status);
            text = utext_openUChars(text, buffer.data(), length, &status);
            iterator->setText(text, status);
            iterator->first();
            while (iterator->next() != icu::BreakIterator::DONE)
                words += iterator->getRuleStatus() >= UBRK_WORD_NONE_LIMIT;
        }
    });
}

} // namespace

int main() {
    char folder[] = "/tmp/lanzhou-bench-words-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const std::string dir = folder;
    const std::string cli = LANZHOU_CLI_PROGRAM;
    DeferredRun group({cli, "group", "--quiet", dir + "/1m.txt"}, dir + "/group-out");

    // A million keywords, about a third of them repeated in another word order.
    Keywords make(3);
    std::vector<std::string> utf8;
    utf8.reserve(2'000'000);
    while (utf8.size() < 2'000'000) {
        std::string keyword = make.next();
        utf8.push_back(keyword);
        if (make.rng()() % 3 == 0 && keyword.find(' ') != std::string::npos) {
            const size_t space = keyword.find(' ');
            utf8.push_back(keyword.substr(space + 1) + " " + keyword.substr(0, space));
        }
    }
    utf8.resize(2'000'000);
    const std::vector<std::string> million(utf8.begin(), utf8.begin() + 1'000'000);
    std::vector<std::string> gbkMillion;
    gbkMillion.reserve(million.size());
    std::string gbk1;
    std::string gbk2;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const std::string line = gbk(utf8[i]) + "\r\n";
        if (i < million.size()) {
            gbkMillion.push_back(line.substr(0, line.size() - 2));
            gbk1 += line;
        }
        gbk2 += line;
    }
    writeFile(dir + "/1m.txt", gbk1);
    writeFile(dir + "/2m.txt", gbk2);

    // Segmentation in the program (GBK in, normalised words out) against the bare loop.
    size_t bareWords = 0;
    const double bare = bareIcuLoop(million, bareWords);
    WordSplitter splitter;
    size_t ourWords = 0;
    const double ours = bestCpuSeconds(3, [&] {
        ourWords = 0;
        for (const std::string& keyword : gbkMillion)
            ourWords += splitter.words(keyword).size();
    });
    bench::printRow(withTimes("words: segmentation of 1,000,000 keywords / bare ICU BreakIterator "
                              "loop over the same (" +
                                  std::to_string(ourWords) + " words each)",
                              ours, bare),
                    ours / bare, "<= 1.3", ours / bare <= 1.3 && ourWords == bareWords);

    // dedupe --ignore-order as a whole process.
    const std::string out = dir + "/out";
    const Run dedupe1 =
        bestRun(3, {cli, "dedupe", "--ignore-order", "--quiet", dir + "/1m.txt"}, out);
    const size_t kept1 = countLines(out);
    const Run dedupe2 =
        bestRun(3, {cli, "dedupe", "--ignore-order", "--quiet", dir + "/2m.txt"}, out);
    const bool dedupeDone =
        dedupe1.status == 0 && dedupe2.status == 0 && kept1 > 0 && kept1 < million.size();
    bench::printRow(withTimes("words: lanzhou-cli dedupe --ignore-order of 1,000,000 keywords (" +
                                  std::to_string(kept1) + " kept) / bare ICU loop",
                              dedupe1.seconds, bare),
                    dedupe1.seconds / bare, "<= 2", dedupeDone && dedupe1.seconds / bare <= 2.0);
    bench::printRow(withTimes("words: lanzhou-cli dedupe --ignore-order, 2,000,000 / 1,000,000 "
                              "keywords",
                              dedupe2.seconds, dedupe1.seconds),
                    dedupe2.seconds / dedupe1.seconds, "<= 2.3",
                    dedupeDone && dedupe2.seconds / dedupe1.seconds <= 2.3);

    // filter --exclude against grep, both as whole processes over the same GBK files. Entries:
    // ten thousand made-up Chinese words and Latin words, one per line.
    std::string entries;
    std::mt19937 rng(17);
    for (int i = 0; i < 10'000; ++i) {
        std::string entry;
        if (i % 10 == 0) {
            for (size_t c = 0, n = 3 + rng() % 6; c < n; ++c)
                entry += static_cast<char>('a' + rng() % 26);
        } else {
            for (size_t c = 0, n = 2 + rng() % 3; c < n; ++c) {
                entry += static_cast<char>(0xB0 + rng() % 0x28);
                entry += static_cast<char>(0xA1 + rng() % 0x5E);
            }
        }
        entries += entry + "\n";
    }
    // A few of the keywords' own words, so the list drops a good share of the results.
    for (const char* word : {"二手", "免费", "iphone"})
        entries += gbk(word) + "\n";
    writeFile(dir + "/entries.txt", entries);
    // Short runs: five each, the best of them.
    const Run filter = bestRun(
        5, {cli, "filter", "--quiet", "--exclude", dir + "/entries.txt", dir + "/1m.txt"}, out);
    const size_t filterKept = countLines(out);
    const Run grep =
        bestRun(5, {"grep", "-F", "-v", "-f", dir + "/entries.txt", dir + "/1m.txt"}, out, true);
    const size_t grepKept = countLines(out);
    bench::printRow(
        withTimes("words: LC_ALL=C grep -F -v -f / lanzhou-cli filter --exclude, 1,000,000 "
                  "results x 10,003 entries (" +
                      std::to_string(filterKept) + " kept, grep " + std::to_string(grepKept) + ")",
                  grep.seconds, filter.seconds),
        grep.seconds / filter.seconds, ">= 5",
        filter.status == 0 && filterKept > 0 && filterKept < million.size() &&
            grep.seconds / filter.seconds >= 5.0);

    // group: peak memory against the input's size.
    const Run grouped = group.run();
    const double inputMb = static_cast<double>(gbk1.size()) / (1024.0 * 1024.0);
    const double peakMb = static_cast<double>(grouped.peakKb) / 1024.0;
    char figure[160];
    std::snprintf(figure, sizeof figure,
                  "words: lanzhou-cli group of 1,000,000 keywords, peak memory / input size "
                  "(%.1f MB / %.1f MB, CPU %.1f s)",
                  peakMb, inputMb, grouped.seconds);
    bench::printRow(figure, peakMb / inputMb, "<= 3",
                    grouped.status == 0 && countLines(dir + "/group-out") > million.size() &&
                        peakMb / inputMb <= 3);

    if (!std::getenv("KEEP"))
        std::filesystem::remove_all(dir);
    return 0;
}
