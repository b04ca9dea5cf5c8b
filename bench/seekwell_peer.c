/* The C peer of bench/seekwell_vs_sqlite.sh: answers one search of the
 * plain database people.sqlite (made by seekwell_bench_table), or of the
 * engine's table file PEOPLE.DB read as SQLite, with one SQLite statement, and
 * writes the very text of Seekwell's RESULTS.TXT into OUTPUT, a real file
 * created for each run as Seekwell's is.
 *
 *   key NAME     one indexed look-up of the key
 *   city CITY    one scan in key order for the records of that city
 *   prefix P     one scan in key order for the cities beginning with P
 *                (the same records as Seekwell's prefix search on data where
 *                one city begins with P)
 *
 * Usage: seekwell_peer DATABASE key|city|prefix TERM OUTPUT
 *   DATABASE  people.sqlite, or a name ending in ".DB" for the table file
 */

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The plain database's table, or an engine table file's records. */
static const char kPlainSelect[] =
    "SELECT name, city, amount, since FROM people ";
static const char kEngineSelect[] =
    "SELECT c1 AS name, c2 AS city, c3 AS amount, c4 AS since FROM records ";

static void Fail(const char* what, sqlite3* db) {
  fprintf(stderr, "seekwell_peer: %s: %s\n", what,
          db ? sqlite3_errmsg(db) : "failed");
  exit(1);
}

/* Day 1 is 1 January of year 1, Gregorian calendar carried backwards. */
static void CivilFromDay(long day, int* year, int* month, int* month_day) {
  /* Days since 1 March of year 0. */
  const long z = day - 1 + 306;
  const long era = z / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  *month_day = (int)(doy - (153 * mp + 2) / 5 + 1);
  *month = (int)(mp < 10 ? mp + 3 : mp - 9);
  *year = (int)(yoe + era * 400 + (*month <= 2));
}

static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

static void WriteBlock(FILE* out, sqlite3_stmt* row) {
  int year, month, day;
  CivilFromDay((long)sqlite3_column_int64(row, 3), &year, &month, &day);
  fprintf(out,
          "NAME        : %s\r\n"
          "CITY        : %s\r\n"
          "AMOUNT      : %ld\r\n"
          "SINCE       : %02d %.3s %02d\r\n"
          "\r\n",
          (const char*)sqlite3_column_text(row, 0),
          (const char*)sqlite3_column_text(row, 1),
          (long)sqlite3_column_double(row, 2), day, kMonths + 3 * (month - 1),
          year);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s DATABASE key|city|prefix TERM OUTPUT\n",
            argv[0]);
    return 2;
  }
  const char* kind = argv[2];
  const size_t name_length = strlen(argv[1]);
  const char* kColumns =
      name_length > 3 && strcmp(argv[1] + name_length - 3, ".DB") == 0
          ? kEngineSelect
          : kPlainSelect;
  const char* term = argv[3];
  char sql[256];
  if (strcmp(kind, "key") == 0) {
    snprintf(sql, sizeof sql, "%sWHERE name = ?1", kColumns);
  } else if (strcmp(kind, "city") == 0) {
    snprintf(sql, sizeof sql, "%sWHERE city = ?1 ORDER BY name", kColumns);
  } else if (strcmp(kind, "prefix") == 0) {
    snprintf(sql, sizeof sql, "%sWHERE city >= ?1 AND city < ?2 ORDER BY name",
             kColumns);
  } else {
    fprintf(stderr, "seekwell_peer: unknown search %s\n", kind);
    return 2;
  }

  sqlite3* db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
    Fail("open", db);
  }
  sqlite3_stmt* stmt = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, NULL) != SQLITE_OK) {
    Fail("prepare", db);
  }
  sqlite3_bind_text(stmt, 1, term, -1, SQLITE_STATIC);
  /* The least text above every text beginning with the term. */
  char end[256];
  snprintf(end, sizeof end, "%s", term);
  size_t length = strlen(end);
  if (length > 0) ++end[length - 1];
  if (strcmp(kind, "prefix") == 0) {
    sqlite3_bind_text(stmt, 2, end, -1, SQLITE_STATIC);
  }

  FILE* out = fopen(argv[4], "wb");
  if (out == NULL) {
    perror(argv[4]);
    return 1;
  }
  fputs("\t\tThe results of your last search\r\n", out);
  int code;
  while ((code = sqlite3_step(stmt)) == SQLITE_ROW) WriteBlock(out, stmt);
  if (code != SQLITE_DONE) Fail("step", db);
  if (fclose(out) != 0) {
    perror(argv[4]);
    return 1;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return 0;
}
