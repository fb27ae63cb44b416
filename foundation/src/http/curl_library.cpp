/*
 * Binds the libcurl functions to a table of pointers at run time and initialises the library. The
 * first successful call of curl_library fills a static table through load, which resolves the
 * symbols and then runs the global initialisation; later calls return the same table. A failure on
 * the way leaves as an HttpError of kind Transport with no URL.
 */
#include "http/curl_library.hpp"

#include <mutex>
#include <string>

#include "plumewise/foundation/http/http_error.hpp"
#include "plumewise/foundation/platform/on_demand_library.hpp"
#include "plumewise/foundation/platform/once.hpp"

namespace plumewise::foundation::http {

namespace {

[[noreturn]] void fail(const std::string& detail) {
    throw HttpError(HttpError::Kind::Transport, "", "cannot load libcurl: " + detail);
}

// Function is deduced from the field, so the symbol is cast to the type the field declares.
// Nothing compares the name with the field: a mismatched pair would still compile.
template <typename Function>
void resolve(platform::OnDemandLibrary& library, const char* name, Function*& function) {
    function = library.function<Function>(name);
}

// The library object is static because the pointers taken from it are used long after this
// returns.
CurlLibrary resolve_all() {
    // The soname of the libcurl the program was built against.
    static platform::OnDemandLibrary library("libcurl.so.4");
    CurlLibrary curl{};
    resolve(library, "curl_global_init", curl.global_init);
    resolve(library, "curl_easy_init", curl.easy_init);
    resolve(library, "curl_easy_cleanup", curl.easy_cleanup);
    resolve(library, "curl_easy_setopt", curl.easy_setopt);
    resolve(library, "curl_easy_getinfo", curl.easy_getinfo);
    resolve(library, "curl_easy_strerror", curl.easy_strerror);
    resolve(library, "curl_multi_init", curl.multi_init);
    resolve(library, "curl_multi_cleanup", curl.multi_cleanup);
    resolve(library, "curl_multi_add_handle", curl.multi_add_handle);
    resolve(library, "curl_multi_remove_handle", curl.multi_remove_handle);
    resolve(library, "curl_multi_perform", curl.multi_perform);
    resolve(library, "curl_multi_poll", curl.multi_poll);
    resolve(library, "curl_multi_wakeup", curl.multi_wakeup);
    resolve(library, "curl_multi_info_read", curl.multi_info_read);
    resolve(library, "curl_slist_append", curl.slist_append);
    resolve(library, "curl_slist_free_all", curl.slist_free_all);
    resolve(library, "curl_url", curl.url);
    resolve(library, "curl_url_cleanup", curl.url_cleanup);
    resolve(library, "curl_url_set", curl.url_set);
    resolve(library, "curl_url_get", curl.url_get);
    resolve(library, "curl_free", curl.free);
    return curl;
}

// Works on a local table, so the shared one is assigned only after both the symbols and the global
// initialisation succeeded.
CurlLibrary load() {
    CurlLibrary curl{};
    try {
        curl = resolve_all();
    } catch (const platform::OnDemandLibraryError& error) {
        fail(error.detail());
    }
    if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fail("curl_global_init failed");
    return curl;
}

}  // namespace

const CurlLibrary& curl_library() {
    static platform::Once loaded;
    static CurlLibrary library;
    // A failed load throws, so the next call tries again.
    loaded.call([] { library = load(); });
    return library;
}

}  // namespace plumewise::foundation::http
