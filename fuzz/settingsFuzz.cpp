// The settings record reader: any bytes, read and every getter asked; a
// record read back from what it writes keeps its attributes, by name.
#include "persist/settingsRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TDataParser parser;
    parser.setData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const TAttribute& a : parser.values) {
        (void)parser.GetString(a.name);
        (void)parser.GetInt64(a.name);
        (void)parser.GetDouble(a.name);
        (void)parser.GetDateTime(a.name);
        (void)parser.GetBytes(a.name);
        (void)parser.GetStringList(a.name);
    }
    // Written and read back, the record has the same attributes by name:
    // nothing is split off or joined.
    TDataParser again;
    again.setData(parser.getData());
    if (again.values.size() != parser.values.size())
        std::abort();
    for (qsizetype i = 0; i < parser.values.size(); ++i)
        if (again.values[i].name != parser.values[i].name)
            std::abort();
    return 0;
}
