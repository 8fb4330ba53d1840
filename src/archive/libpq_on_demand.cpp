// The PostgreSQL client library (libpq), loaded when the program first talks
// to a server or reads a connection string. The functions below take the
// place of libpq's own at link time; each looks its namesake up in the
// library on its first call and hands every call on. Without the library
// they fail as libpq does on a connection that could not be made, and the
// connection's message says what is missing.
#include "archive/libpq_on_demand.h"

#include <libpq-fe.h>

#include "engine/on_demand_library.h"

namespace sorvane::archive {

// A function-local static, so the library object is built on the first call, once and
// thread-safely, and every wrapper below shares it.
engine::OnDemandLibrary& Libpq() {
    static engine::OnDemandLibrary library("libpq.so.5");
    return library;
}

}  // namespace sorvane::archive

namespace {

template <class Function>
Function* Real(const char* name) {
    // Gives null when the library or the symbol is missing; each wrapper checks for that.
    return sorvane::archive::Libpq().Find<Function>(name);
}

/// Why libpq could not be had, as libpq gives its messages (which nobody writes to).
char* MissingLibraryMessage() { return const_cast<char*>(sorvane::archive::Libpq().ErrorText()); }

}  // namespace

extern "C" {

// The static const pointer is looked up once, on the first call. A library missing then stays
// missing for the rest of the process, since the null is kept. Here a null connection is returned.
PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values,
                          int expand_dbname) {
    static auto* const real = Real<decltype(PQconnectdbParams)>("PQconnectdbParams");
    return real != nullptr ? real(keywords, values, expand_dbname) : nullptr;
}

// CONNECTION_BAD sends callers down their failure path, where they read PQerrorMessage.
ConnStatusType PQstatus(const PGconn* conn) {
    static auto* const real = Real<decltype(PQstatus)>("PQstatus");
    return real != nullptr ? real(conn) : CONNECTION_BAD;
}

char* PQerrorMessage(const PGconn* conn) {
    static auto* const real = Real<decltype(PQerrorMessage)>("PQerrorMessage");
    // Without the library, the message is the loader's error text, cast to libpq's non-const
    // signature.
    return real != nullptr ? real(conn) : MissingLibraryMessage();
}

// Without the library nothing can have been connected or allocated, so this and the other freeing
// wrappers do nothing.
void PQfinish(PGconn* conn) {
    static auto* const real = Real<decltype(PQfinish)>("PQfinish");
    if (real != nullptr) real(conn);
}

PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
    static auto* const real = Real<decltype(PQconninfoParse)>("PQconninfoParse");
    if (real != nullptr) return real(conninfo, errmsg);
    // errmsg is set to null so that a caller freeing it frees nothing; the null return reads as a
    // parse failure.
    if (errmsg != nullptr) *errmsg = nullptr;
    return nullptr;
}

void PQconninfoFree(PQconninfoOption* connOptions) {
    static auto* const real = Real<decltype(PQconninfoFree)>("PQconninfoFree");
    if (real != nullptr) real(connOptions);
}

void PQfreemem(void* ptr) {
    static auto* const real = Real<decltype(PQfreemem)>("PQfreemem");
    if (real != nullptr) real(ptr);
}

PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg) {
    static auto* const real = Real<decltype(PQsetNoticeProcessor)>("PQsetNoticeProcessor");
    return real != nullptr ? real(conn, proc, arg) : nullptr;
}

// A null result, which PQresultStatus below maps to PGRES_FATAL_ERROR.
PGresult* PQexec(PGconn* conn, const char* query) {
    static auto* const real = Real<decltype(PQexec)>("PQexec");
    return real != nullptr ? real(conn, query) : nullptr;
}

PGresult* PQprepare(PGconn* conn, const char* stmtName, const char* query, int nParams,
                    const Oid* paramTypes) {
    static auto* const real = Real<decltype(PQprepare)>("PQprepare");
    return real != nullptr ? real(conn, stmtName, query, nParams, paramTypes) : nullptr;
}

// 0 is libpq's return for a dispatch that failed; the send and mode wrappers below use it too.
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths,
                      const int* paramFormats, int resultFormat) {
    static auto* const real = Real<decltype(PQsendQueryParams)>("PQsendQueryParams");
    return real != nullptr ? real(conn, command, nParams, paramTypes, paramValues, paramLengths,
                                  paramFormats, resultFormat)
                           : 0;
}

int PQsendQueryPrepared(PGconn* conn, const char* stmtName, int nParams,
                        const char* const* paramValues, const int* paramLengths,
                        const int* paramFormats, int resultFormat) {
    static auto* const real = Real<decltype(PQsendQueryPrepared)>("PQsendQueryPrepared");
    return real != nullptr ? real(conn, stmtName, nParams, paramValues, paramLengths, paramFormats,
                                  resultFormat)
                           : 0;
}

int PQsetSingleRowMode(PGconn* conn) {
    static auto* const real = Real<decltype(PQsetSingleRowMode)>("PQsetSingleRowMode");
    return real != nullptr ? real(conn) : 0;
}

int PQenterPipelineMode(PGconn* conn) {
    static auto* const real = Real<decltype(PQenterPipelineMode)>("PQenterPipelineMode");
    return real != nullptr ? real(conn) : 0;
}

int PQexitPipelineMode(PGconn* conn) {
    static auto* const real = Real<decltype(PQexitPipelineMode)>("PQexitPipelineMode");
    return real != nullptr ? real(conn) : 0;
}

int PQpipelineSync(PGconn* conn) {
    static auto* const real = Real<decltype(PQpipelineSync)>("PQpipelineSync");
    return real != nullptr ? real(conn) : 0;
}

// Null ends a caller's loop over results.
PGresult* PQgetResult(PGconn* conn) {
    static auto* const real = Real<decltype(PQgetResult)>("PQgetResult");
    return real != nullptr ? real(conn) : nullptr;
}

ExecStatusType PQresultStatus(const PGresult* res) {
    static auto* const real = Real<decltype(PQresultStatus)>("PQresultStatus");
    // Every result counts as failed without the library.
    return real != nullptr ? real(res) : PGRES_FATAL_ERROR;
}

char* PQresultErrorMessage(const PGresult* res) {
    static auto* const real = Real<decltype(PQresultErrorMessage)>("PQresultErrorMessage");
    return real != nullptr ? real(res) : MissingLibraryMessage();
}

int PQntuples(const PGresult* res) {
    static auto* const real = Real<decltype(PQntuples)>("PQntuples");
    // No rows, so callers read no values.
    return real != nullptr ? real(res) : 0;
}

Oid PQftype(const PGresult* res, int field_num) {
    static auto* const real = Real<decltype(PQftype)>("PQftype");
    // 0 is returned as the type without the library.
    return real != nullptr ? real(res, field_num) : 0;
}

char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
    static auto* const real = Real<decltype(PQgetvalue)>("PQgetvalue");
    return real != nullptr ? real(res, tup_num, field_num) : nullptr;
}

int PQgetlength(const PGresult* res, int tup_num, int field_num) {
    static auto* const real = Real<decltype(PQgetlength)>("PQgetlength");
    return real != nullptr ? real(res, tup_num, field_num) : 0;
}

int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
    static auto* const real = Real<decltype(PQgetisnull)>("PQgetisnull");
    // 1 marks every field as null.
    return real != nullptr ? real(res, tup_num, field_num) : 1;
}

// Nothing to clear, as no result could have been made.
void PQclear(PGresult* res) {
    static auto* const real = Real<decltype(PQclear)>("PQclear");
    if (real != nullptr) real(res);
}

}  // extern "C"
