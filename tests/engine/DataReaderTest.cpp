// The data reader: every refusal names the file, the line and the member.
#include <gtest/gtest.h>

#include <functional>

#include "engine/DataReader.h"

namespace {
using Engine::DataDocument;
using Engine::DataError;
using Engine::DataValue;

// A row fails in one of two places: Parse itself throws, or the text parses and the row's read
// lambda throws. Both end in the same catch, so syntax errors and wrong values must give the same
// message prefix, Line and Field.
TEST(DataReaderTest, EachRefusalNamesFileLineAndMember) {
    const struct {
        const char* what;
        std::string text;
        // Null in rows where Parse has to throw, so there is never a document to read.
        std::function<void(const DataValue&)> read;  // after a parse that succeeded
        std::string member;
        int line;
        std::string problem;
    } rows[] = {
        {"broken syntax", "{\"a\": 1,\n \"b\": [1,\n 2,, 3]}", nullptr, "b[2]", 3, "not valid JSON"},
        {"a number out of range", "{\"a\": 1,\n \"b\": {\"c\":\n 1e999}}", nullptr, "b.c", 3, "out of range"},
        {"a key given twice, escaped", "{\"x\\/y\": 1,\n\n \"x\\/y\": 2}", nullptr, "x/y", 3, "given twice"},
        {"a key given twice in a list's object", "{\"l\": [{\"k\": 1},\n {\"k\": 1, \"k\": 2}]}", nullptr, "l[1].k", 2,
         "given twice"},
        {"a missing member names its object's line", "{\"o\":\n {\"p\": 1}}", [](const DataValue& r) { r["o"]["q"]; }, "o.q",
         2, "missing"},
        {"a key it does not know", "{\"o\": {\"p\": 1,\n \"pp\": 2}}",
         [](const DataValue& r) { r["o"].Keys({"p"}, "an o"); }, "o.pp", 2, "unknown key (an o has p)"},
        {"a whole number out of range", "{\"n\": [0,\n 7]}", [](const DataValue& r) { r["n"].Items()[1].Integer(0, 5); },
         "n[1]", 2, "from 0 to 5"},
        {"a text where a number goes", "{\"n\":\n\"x\"}", [](const DataValue& r) { r["n"].Number(); }, "n", 2,
         "expected a number"},
        {"a path out of the data folder", "{\"p\": \"../x.svg\"}", [](const DataValue& r) { r["p"].AssetPath(); }, "p", 1,
         "inside the data folder"},
        {"an unknown name", "{\"e\": \"c\"}",
         [](const DataValue& r) { r["e"].Enum<int>({{"a", 1}, {"b", 2}}, "letter"); }, "e", 1, "(known: a, b)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            const DataDocument doc = DataDocument::Parse("t.json", row.text, "test file", "/there/t.json");
            // Stops the test if Parse accepts text it should refuse; calling the null read would
            // throw std::bad_function_call instead, which the catch below does not take.
            ASSERT_TRUE(row.read) << "parsed";
            row.read(doc.Root());
            ADD_FAILURE() << "taken";
        } catch (const DataError& e) {
            const std::string m = e.what();
            // With a start position of 0, rfind can only match at the front, so a result of 0
            // means that the message begins with this prefix.
            EXPECT_EQ(m.rfind("test file t.json (/there/t.json), line " + std::to_string(row.line) + ", field " + row.member + ": ", 0), 0u)
                << m;
            EXPECT_NE(m.find(row.problem), std::string::npos) << m;
            EXPECT_EQ(e.Line(), row.line);
            EXPECT_EQ(e.Field(), row.member);
        }
    }
}

TEST(DataReaderTest, ValuesKeepTheirTypesAndTheLinesFollowTheText) {
    // The value of d is a closing brace inside a string, which must be read as text and not as the
    // end of the root object.
    const DataDocument doc = DataDocument::Parse("t.json", "{\"a\": [1, 2.5, \"t\"],\n \"b\": {\"c\": true},\n \"d\": \"}\"}");
    const auto items = doc.Root()["a"].Items();
    // Both bounds are allowed: 1 passes as the upper limit of 0 to 1.
    EXPECT_EQ(items[0].Integer(0, 1), 1);
    EXPECT_EQ(items[1].Number(), 2.5);
    EXPECT_EQ(items[2].Text(), "t");
    EXPECT_TRUE(doc.Root()["b"]["c"].Bool());
    // Find answers an absent key with something false, where operator[] followed by a missing key
    // throws.
    EXPECT_FALSE(doc.Root().Find("zz"));
    EXPECT_EQ(doc.LineOf("b.c"), 2);
    EXPECT_EQ(doc.LineOf("d"), 3);
    // 0 stands for a path the document does not have; it cannot be mistaken for a line, as those
    // start at 1.
    EXPECT_EQ(doc.LineOf("nothing"), 0);
}

}  // namespace
