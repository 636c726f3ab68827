/*
 * Reads the first worksheet of an XLSX workbook and renders it as csv text, one CR LF line for
 * each row element. minizip reads the shared-strings part and sheet1 whole into memory, and expat
 * parses each with callbacks that build up state in SharedStrings and in Sheet. The shared strings
 * are parsed first because cells of type "s" look entries up by index. A sheet whose XML is
 * malformed, whose shared-string index is out of range or whose column passes the limit is refused
 * as a whole.
 */
#include "XlsxReader.h"

#include "Fields.h"

#include <expat.h>
#include <minizip/unzip.h>

#include <cstring>
#include <vector>

namespace lanzhou::report {

namespace {

// One entry of the zip, whole; nothing when it is missing or cannot be read.
std::optional<std::string> readEntry(unzFile zip, const char* name) {
    // The final 1 asks for a case-sensitive name match.
    if (unzLocateFile(zip, name, 1) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return std::nullopt;
    std::string bytes;
    char buffer[1 << 16];
    int n;
    // unzReadCurrentFile returns the bytes read, 0 at the end and a negative code on error, so
    // only n == 0 means the entry was read through.
    while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    // After a full read, closing the entry also checks its CRC, so a damaged entry is refused.
    const bool whole = n == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
    if (!whole)
        return std::nullopt;
    return bytes;
}

bool parseXml(const std::string& xml, void* state, XML_StartElementHandler start,
              XML_EndElementHandler end, XML_CharacterDataHandler text) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, state);
    XML_SetElementHandler(parser, start, end);
    XML_SetCharacterDataHandler(parser, text);
    // The document is parsed in one final call, so a truncated document fails here.
    const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// Tag names without a namespace prefix.
const char* local(const char* name) {
    // Keeps the part after the last colon, so "x:row" and "row" both give "row".
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

const char* attribute(const char** attributes, const char* name) {
    // expat passes attributes as name, value pairs ending in a null name.
    for (int i = 0; attributes[i] != nullptr; i += 2)
        if (std::strcmp(local(attributes[i]), name) == 0)
            return attributes[i + 1];
    return nullptr;
}

struct SharedStrings {
    std::vector<std::string> strings;
    // Text of <t> counts, except inside phonetic runs (<rPh>).
    bool inText = false;
    int phonetic = 0;
};

void sharedStart(void* data, const char* name, const char**) {
    auto& s = *static_cast<SharedStrings*>(data);
    const char* tag = local(name);
    // Each <si> opens a new string; every <t> inside it, as in rich-text runs, adds to that
    // string.
    if (std::strcmp(tag, "si") == 0)
        s.strings.emplace_back();
    else if (std::strcmp(tag, "rPh") == 0)
        ++s.phonetic;
    else if (std::strcmp(tag, "t") == 0)
        s.inText = s.phonetic == 0 && !s.strings.empty();
}

void sharedEnd(void* data, const char* name) {
    auto& s = *static_cast<SharedStrings*>(data);
    const char* tag = local(name);
    if (std::strcmp(tag, "rPh") == 0)
        --s.phonetic;
    else if (std::strcmp(tag, "t") == 0)
        s.inText = false;
}

void sharedText(void* data, const char* text, int length) {
    auto& s = *static_cast<SharedStrings*>(data);
    if (s.inText)
        s.strings.back().append(text, static_cast<size_t>(length));
}

struct Sheet {
    const std::vector<std::string>* shared = nullptr;
    std::string csv;
    std::vector<std::string> row;
    std::string type;
    std::string value;
    std::string formula;
    size_t column = 0;
    bool inValue = false;
    bool inFormula = false;
    bool bad = false;
};

// Letters give a base-26 column with A as 1: "AB12" gives 1·26 + 2 = 28, index 27, and the digits
// end the loop. With no letters or no attribute, the cell goes at fallback.
size_t columnOf(const char* reference, size_t fallback) {
    if (reference == nullptr)
        return fallback;
    size_t column = 0;
    for (; *reference >= 'A' && *reference <= 'Z'; ++reference)
        column = column * 26 + static_cast<size_t>(*reference - 'A' + 1);
    return column == 0 ? fallback : column - 1;
}

void sheetStart(void* data, const char* name, const char** attributes) {
    auto& s = *static_cast<Sheet*>(data);
    const char* tag = local(name);
    if (std::strcmp(tag, "row") == 0) {
        s.row.clear();
    } else if (std::strcmp(tag, "c") == 0) {
        const char* type = attribute(attributes, "t");
        // A cell without t is numeric, and its value is copied as written.
        s.type = type != nullptr ? type : "n";
        // A cell with no r goes right after the last filled column of its row.
        s.column = columnOf(attribute(attributes, "r"), s.row.size());
        s.value.clear();
        s.formula.clear();
    } else if (std::strcmp(tag, "f") == 0) {
        s.inFormula = true;
    } else if (std::strcmp(tag, "v") == 0 || std::strcmp(tag, "t") == 0) {
        s.inValue = true;
    }
}

void sheetEnd(void* data, const char* name) {
    auto& s = *static_cast<Sheet*>(data);
    const char* tag = local(name);
    if (std::strcmp(tag, "v") == 0 || std::strcmp(tag, "t") == 0) {
        s.inValue = false;
    } else if (std::strcmp(tag, "f") == 0) {
        s.inFormula = false;
    } else if (std::strcmp(tag, "c") == 0) {
        // A formula never calculated (as other writers store text that starts with "=") reads
        // as it was typed.
        std::string text = s.value.empty() && !s.formula.empty() ? "=" + s.formula : s.value;
        // A shared-string cell's value is an index: "3" gives the fourth shared string. A
        // non-numeric or out-of-range index marks the sheet bad.
        if (s.type == "s" && !s.value.empty()) {
            char* end = nullptr;
            const unsigned long index = std::strtoul(s.value.c_str(), &end, 10);
            if (end == s.value.c_str() || index >= s.shared->size()) {
                s.bad = true;
                return;
            }
            text = (*s.shared)[index];
        } else if (s.type == "b") {
            // Booleans are stored as 1 or 0.
            text = s.value == "1" ? "TRUE" : "FALSE";
        }
        // Indexes from 16,384 on are refused, which also limits how far resize can grow a row.
        if (s.column >= (1u << 14)) {
            s.bad = true;
            return;
        }
        // Skipped columns are filled with empty strings, so a row with cells in A and C gives
        // "a,,c".
        if (s.row.size() <= s.column)
            s.row.resize(s.column + 1);
        s.row[s.column] = std::move(text);
    } else if (std::strcmp(tag, "row") == 0) {
        // Each row, even one with no cells, becomes one line; fields stop at the last filled
        // column.
        for (size_t i = 0; i < s.row.size(); ++i) {
            if (i > 0)
                s.csv += ',';
            AppendCsvField(s.csv, s.row[i]);
        }
        s.csv += "\r\n";
    }
}

void sheetText(void* data, const char* text, int length) {
    auto& s = *static_cast<Sheet*>(data);
    if (s.inValue)
        s.value.append(text, static_cast<size_t>(length));
    else if (s.inFormula)
        s.formula.append(text, static_cast<size_t>(length));
}

} // namespace

std::optional<std::string> XlsxSheetAsCsv(const std::string& path, std::string* error) {
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) {
        *error = "cannot read " + path + ": not a workbook";
        return std::nullopt;
    }
    SharedStrings shared;
    // The shared strings are optional: a workbook holding only numbers or inline text may lack
    // them.
    const std::optional<std::string> strings = readEntry(zip, "xl/sharedStrings.xml");
    const std::optional<std::string> sheetXml = readEntry(zip, "xl/worksheets/sheet1.xml");
    // Both entries are in memory now, so the zip is closed before parsing.
    unzClose(zip);
    if (!sheetXml) {
        *error = "cannot read " + path + ": a zip file without a first worksheet";
        return std::nullopt;
    }
    if (strings && !parseXml(*strings, &shared, sharedStart, sharedEnd, sharedText)) {
        *error = "cannot read " + path + ": its shared strings are not well-formed";
        return std::nullopt;
    }
    Sheet sheet;
    sheet.shared = &shared.strings;
    if (!parseXml(*sheetXml, &sheet, sheetStart, sheetEnd, sheetText) || sheet.bad) {
        *error = "cannot read " + path + ": its first worksheet is not one this program reads";
        return std::nullopt;
    }
    return std::move(sheet.csv);
}

} // namespace lanzhou::report
