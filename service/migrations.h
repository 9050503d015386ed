#pragma once

#include <QSqlDatabase>
#include <QString>

// The schema as numbered steps. A database records the newest step it has taken (table
// schema_version); opening it takes the later ones in order, each in a transaction of its own,
// so an upgrade that fails halfway leaves the database at the last whole step. Databases made
// before the steps were numbered are found by their tables and brought along the same way.
class Migrations final
{
public:
    // The newest step this program knows.
    static int latest();
    // The step the database is at; 0 for an empty one.
    static int version(const QSqlDatabase &db);
    // Takes every step the database lacks. A database of a newer program is left untouched and
    // refused: its rows may mean what this program cannot know. Services starting together on
    // one PostgreSQL database take turns.
    static bool upgrade(QSqlDatabase &db, QString *error);
};
