/*
 * Runs the report and convert subcommands. report reads each given crawl output, plus a category
 * result file under --data, into an HtmlReport. It then adds failed-keyword lists and word groups,
 * stamps the generation time and the newest input's modification time, and writes the page through
 * an Output. convert streams one input's records into csv or jsonl through an Output, or into an
 * xlsx workbook that is written beside the target and renamed over it. The first record is read
 * before any writer starts, so the columns are known.
 */
#include "Commands.h"

#include "Files.h"
#include "HtmlReport.h"
#include "KeywordGroups.h"
#include "Output.h"
#include "RecordReader.h"
#include "RecordWriters.h"
#include "Storage.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace lanzhou::cli {

namespace {

// Formats a time as UTC to the minute; the result is empty when the time cannot be converted.
std::string isoTime(time_t when) {
    struct tm parts {};
    char text[32];
    if (::gmtime_r(&when, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts) == 0)
        return {};
    return text;
}

// Reads every record of `path` into `visit`; false with `error` set on the first fault.
template <typename Visit>
bool readRecords(const std::string& path, report::Columns* columns, std::string* error,
                 Visit&& visit, std::optional<report::InputKind> kind = std::nullopt) {
    report::RecordReader reader;
    if (!reader.open(path, error, kind))
        return false;
    report::Record record;
    while (reader.next(record, error))
        visit(record);
    // next returns false both at the end and on a fault, and only a non-empty error tells them
    // apart, so error has to be empty on entry.
    if (!error->empty())
        return false;
    if (columns != nullptr)
        *columns = reader.parser().columns();
    return true;
}

bool checkTarget(const std::string& path, std::string* error) {
    struct stat st {};
    // A missing target is accepted; an existing one must be a regular file.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = "cannot write " + path + ": not a regular file";
        return false;
    }
    return true;
}

} // namespace

int RunReportCommand(const ReportArguments& a) {
    const std::string command = "report";
    std::vector<std::string> inputs = a.inputs;
    // --data or --category alone is an error; together they add the category's result file after
    // the named inputs.
    if (!a.dataFolder.empty() || a.category != 0) {
        if (a.dataFolder.empty())
            return usageError(command, "--category needs --data DIR");
        if (a.category < 1 || a.category > 20)
            return usageError(command, "--data needs --category 1 to 20");
        inputs.push_back(dataPath(a.dataFolder, "data") + "/jg-" + std::to_string(a.category) +
                         ".txt");
    }
    if (inputs.empty())
        return usageError(command, "no input: give crawl output files or --data DIR --category N");
    for (const std::string& input : inputs)
        if (input == "-" && inputs.size() > 1)
            return usageError(command, "standard input (-) can only be the one input");

    report::HtmlReport page;
    report::ReportInfo info;
    time_t newest = 0;
    std::string error;
    for (const std::string& input : inputs) {
        report::Columns columns;
        if (!readRecords(input, &columns, &error,
                         [&page](const report::Record& record) { page.add(record); }))
            return usageError(command, error);
        page.noteColumns(columns);
        info.inputs.push_back(input == "-" ? "standard input" : input);
        struct stat st {};
        // The newest modification time among the named files becomes the crawl time; standard
        // input has none.
        if (input != "-" && ::stat(input.c_str(), &st) == 0 && st.st_mtime > newest)
            newest = st.st_mtime;
    }
    for (const std::string& failed : a.failed) {
        if (!readRecords(
                failed, nullptr, &error,
                [&page](const report::Record& record) {
                    // A crawl's list gives each keyword and, after a tab, why it failed.
                    const std::string_view line = record.keyword;
                    const size_t tab = line.find('\t');
                    // A line without a tab is a keyword with an empty reason.
                    page.addFailed(line.substr(0, tab),
                                   tab == line.npos ? "" : line.substr(tab + 1));
                },
                report::InputKind::List))
            return usageError(command, error);
    }
    if (!a.noGroups)
        page.addWordGroups(report::kMostGroups, report::kLeastGroupSize);
    info.generated = isoTime(::time(nullptr));
    // With only standard input, newest stays 0 and no crawl time is set.
    if (newest != 0)
        info.crawled = isoTime(newest);

    Output output;
    if (a.output.empty() || a.output == "-")
        output.openStandardOutput();
    else if (!output.openFile(a.output, &error))
        return usageError(command, error);
    page.write(info, [&output](std::string_view bytes) { output.write(bytes); });
    if (!output.finish(&error)) {
        std::fprintf(stderr, "lanzhou-cli report: %s\n", error.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

int RunConvertCommand(const ConvertArguments& a) {
    const std::string command = "convert";
    std::string error;
    const bool toStandardOutput = a.output.empty() || a.output == "-";
    if (a.format == Format::Xlsx && toStandardOutput)
        return usageError(command, "xlsx is written to a file only: give --output FILE");
    // Txt is refused here; only csv, jsonl and xlsx are written.
    if (a.format != Format::Csv && a.format != Format::Jsonl && a.format != Format::Xlsx)
        return usageError(command, "--format must be csv, jsonl or xlsx");
    if (a.groups && a.format != Format::Xlsx)
        return usageError(command, "--groups adds a sheet to xlsx; csv and jsonl have none");
    // Checked before any reading, so a target that is not a regular file fails early.
    if (!toStandardOutput && !checkTarget(a.output, &error))
        return usageError(command, error);

    report::RecordReader reader;
    if (!reader.open(a.input, &error))
        return usageError(command, error);
    report::Record record;
    // The first record settles the columns (jsonl names them in each record).
    const bool any = reader.next(record, &error);
    if (!error.empty())
        return usageError(command, error);
    const report::Columns columns = reader.parser().columns();

    if (a.format == Format::Xlsx) {
        // The output's own temporary proves the folder writable before any work and keeps a
        // second run away; the workbook, made by the library, replaces the target at the end.
        Output guard;
        if (!guard.openFile(a.output, &error))
            return usageError(command, error);
        const std::string temporary = temporaryBeside(a.output);
        report::XlsxWriter workbook;
        if (!workbook.open(temporary, columns, &error))
            return usageError(command, error);
        // Only the groups need the keywords kept; the records themselves stream through.
        report::Interner keywords;
        // The first record, already read, is added before next is called again; for an empty
        // input, more is false from the start.
        for (bool more = any; more; more = reader.next(record, &error)) {
            workbook.add(record);
            if (a.groups)
                keywords.intern(record.keyword);
        }
        if (a.groups && error.empty()) {
            const std::vector<std::string_view> list(keywords.texts().begin() + 1,
                                                     keywords.texts().end());
            workbook.addGroups(
                report::groupKeywords(list, report::kMostGroups, report::kLeastGroupSize), list);
        }
        const bool written = workbook.close(&error);
        // The workbook closed but reading had failed, so the unfinished workbook is removed and
        // the input's fault is reported as a usage error.
        if (!error.empty() && written) {
            ::unlink(temporary.c_str());
            return usageError(command, error);
        }
        // On a close or rename failure the workbook is removed, and the guard's destructor
        // abandons its temporary, so the target is left as it was.
        if (!written || !placeFinished(temporary, a.output, &error)) {
            ::unlink(temporary.c_str());
            std::fprintf(stderr, "lanzhou-cli convert: %s\n", error.c_str());
            return kExitFailure;
        }
        // The guard is dropped here without finish, which removes its temporary; the workbook has
        // already replaced the target.
        return kExitOk;
    }

    Output output;
    if (toStandardOutput)
        output.openStandardOutput();
    else if (!output.openFile(a.output, &error))
        return usageError(command, error);
    report::TextRecordWriter writer(a.format == Format::Csv, columns,
                                    [&output](std::string_view bytes) { output.write(bytes); });
    writer.begin();
    // Each record is written as it is read, so the input is never held whole.
    for (bool more = any; more; more = reader.next(record, &error))
        writer.add(record);
    // A read error partway through abandons the output, leaving a named target as it was.
    if (!error.empty()) {
        output.abandon();
        return usageError(command, error);
    }
    if (!output.finish(&error)) {
        std::fprintf(stderr, "lanzhou-cli convert: %s\n", error.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace lanzhou::cli
