/*
 * Tests the rules of the table behind the help's environment variable section: blank names and
 * descriptions are refused, a name may be repeated only with the same description, and rows come
 * out sorted by name.
 */
#include "plumewise/framework/help/env_var_table.hpp"

#include <gtest/gtest.h>

#include "plumewise/framework/command/app_errors.hpp"

namespace plumewise::framework::help {
namespace {

TEST(EnvVarTable, RefusesBlankAndConflictingRows) {
    struct Case {
        const char* name;
        const char* description;
        command::AppError::Kind kind;
        const char* message;
    };
    // Blank includes text made only of spaces or tabs. The last row reuses the name X, which the
    // loop has already added with the description "a".
    const Case cases[] = {
        {"", "a", command::AppError::Kind::EnvVarEmptyName, "environment variable name must not be empty"},
        {"  ", "a", command::AppError::Kind::EnvVarEmptyName, "environment variable name must not be empty"},
        {"Y", "", command::AppError::Kind::EnvVarEmptyDescription, "environment variable 'Y' must have a description"},
        {"Y", " \t", command::AppError::Kind::EnvVarEmptyDescription, "environment variable 'Y' must have a description"},
        {"X", "b", command::AppError::Kind::EnvVarConflict,
         "environment variable 'X' has conflicting descriptions: 'a' and 'b'"},
    };
    for (const Case& c : cases) {
        EnvVarTable table;
        table.add("X", "a");
        try {
            table.add(c.name, c.description);
            ADD_FAILURE() << "accepted '" << c.name << "'";
        } catch (const command::AppError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_STREQ(error.what(), c.message);
        }
        // A refused add must leave the table as it was, with just the first row.
        EXPECT_EQ(table.rows(), (EnvVarTable::Rows{{"X", "a"}}));
    }
}

TEST(EnvVarTable, KeepsRowsInNameOrderAndAcceptsRepeats) {
    EnvVarTable table;
    table.add("b_VAR", "second");
    table.add("A_VAR", "first");
    // An exact repeat neither throws nor adds a second row.
    table.add("b_VAR", "second");
    EXPECT_EQ(table.rows(), (EnvVarTable::Rows{{"A_VAR", "first"}, {"b_VAR", "second"}}));
}

}  // namespace
}  // namespace plumewise::framework::help
