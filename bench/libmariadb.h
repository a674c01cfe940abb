// The few calls of libmariadb's C interface the benchmarks make. The package ships the
// library without its headers; these declarations are its stable C interface.
#pragma once

extern "C" {
struct st_mysql;
struct st_mysql_res;
st_mysql* mysql_init(st_mysql* mysql);
st_mysql* mysql_real_connect(st_mysql* mysql, const char* host, const char* user,
                             const char* passwd, const char* db, unsigned int port,
                             const char* unix_socket, unsigned long clientflag);
int mysql_real_query(st_mysql* mysql, const char* q, unsigned long length);
st_mysql_res* mysql_store_result(st_mysql* mysql);
char** mysql_fetch_row(st_mysql_res* result);
void mysql_free_result(st_mysql_res* result);
const char* mysql_error(st_mysql* mysql);
void mysql_close(st_mysql* sock);
}
