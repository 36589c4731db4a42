/*
 * Serves the file search over HTTP: "/" returns a whole HTML page, "/query.json" returns one
 * window of results as a JSON array for the page's "Show more" script, "/thumb.png" returns a
 * shell thumbnail, and "/X:..." sends a file or folder listed in the database. Search and
 * thumbnail requests become Jobs keyed by connection id and queued by lane. Lane 0 holds searches
 * with sort text, lane 1 holds the others, and kThumbnailLane holds thumbnails. Worker threads run
 * the jobs, and a later kPoll event sends each finished reply. The database lives in db_ under
 * lock_ and is loaded on first use or after UnloadDatabase. ReplaceDatabase can swap it at any
 * time, while running searches keep their own shared reference. Job bookkeeping (jobs_, lanes_,
 * per_client_, stopping_) lives under jobs_mutex_.
 */
#include "web/web_search.h"

#include <algorithm>
#include <chrono>

#include "base/case_map.h"
#include "base/format.h"
#include "base/text.h"
#include "database/db_status.h"
#include "database/record_values.h"
#include "platform/system.h"
#include "process/status_out.h"
#include "search/named_searches.h"
#include "search/search_engine.h"
#include "settings/settings.h"

namespace kavo::web {

namespace {

// Pages are sent in pieces of this many bytes. A 40000-byte page goes out as 16384, 16384 and
// 7232.
constexpr size_t kPagePiece = 16384;

std::string Utf8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

// Takes its argument by value, so the caller's path keeps its backslashes. "C:\a\b" comes back as
// "C:/a/b".
std::u16string ForwardSlashes(std::u16string s) {
    ReplaceAll(s, u'\\', u'/');
    return s;
}

std::string Grouped(uint64_t v) {
    return Utf16ToUtf8(GroupedDecimal(v));
}

// Text inside HTML elements and attributes. Names cannot hold "<", ">" or '"' on Windows,
// but "&" they can, and a page must never be turned into markup by what it shows.
std::string Html(std::string_view s) {
    // Works byte by byte. UTF-8 lead and continuation bytes are all 0x80 or above, so they never
    // match the four escaped characters and pass through unchanged. "a&b" becomes "a&amp;b".
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// A path as a link target: "#", "?", "%" and spaces are legal in file names and must not be
// read as parts of the address.
std::string UrlPath(std::string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // "/" stays so the path keeps its segments, and ":" stays so the drive letter reads as
        // written. Every other byte outside these letters, digits and marks is percent-encoded.
        // Each UTF-8 byte is encoded separately, so "é" (C3 A9) becomes "%C3%A9" and a space
        // becomes "%20".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == ':' || c == '-' || c == '.' ||
                           c == '_' || c == '~';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High nibble first, then low: "#" (0x23) becomes "%23".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// A JSON string body. File names hold neither backslashes nor double quotes once the path
// is written with slashes, but control characters are escaped all the same so that the
// reply stays valid JSON whatever a name holds.
void AppendJsonText(std::string& out, std::string_view s) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
}

// Only a whole local path ("C:..."): never a network or device path ("\\server\share",
// "\\?\C:\...", "\\.\pipe\..."), which the shell would go out and open, nor a cut path,
// which is only the tail of one.
bool WholeDrivePath(std::u16string_view path) {
    // Only a letter followed by a colon passes. "\\server\share" and "\\?\C:\..." fail because
    // their second character is a backslash. A path that begins with kCutPathMark is refused even
    // when the rest would pass.
    const bool drive =
        path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    return drive && !path.starts_with(kCutPathMark);
}

int64_t LeadingInteger(const std::string& s) {
    return ParseLeadingInt64(Utf8ToUtf16(s));
}

// Uses the steady clock, so a change of the wall clock cannot make a search look negative or very
// long. Only differences between two readings carry meaning.
int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The stylesheet placed inline in every page, so a page needs no second request.
const char kStyle[] =
    "@media only screen and (max-device-width:480px){@-ms-viewport{width:device-width}"
    "@viewport{width:device-width}}\n"
    "*{word-wrap:break-word;word-break:break-all}\n"
    "input{font-size:large}\n"
    "ol{padding-left:2em}\n"
    "hr{height:1px;border:0;background-color:silver}\n"
    "#divOptions{background-color:lightyellow;padding:2px;margin-top:0.5em}\n"
    "li img{margin-right:0.5em;vertical-align:middle}\n"
    "a.loading{color:silver;cursor:wait}\n"
    "ul.toplinks{list-style:none;margin:0.5em 0 0 0;padding:0;overflow:hidden}\n"
    "ul.toplinks li{float:left;margin-right:2em}\n"
    "ul.toplinks a{text-decoration:none}\n"
    "#lnkOptions{background-color:whitesmoke;float:right;text-decoration:none}\n";

// The page script. It reads the globals totalFoundCount, firstIndex and firstLoadedCount that
// SearchPage writes just before it. JSON items are "folder/name" strings: a trailing "/" marks a
// folder and a "|size" suffix follows the last bar, matching ResultsJson. Each loaded piece is
// appended to the hidden txtHistory field, so the browser can restore the items on back
// navigation. Ctrl+M toggles thumbnails, and the $thumb cookie keeps that choice.
const char kScript[] = R"JS(
var loading=false,historyLoaded=false,autoShowMore=false;
function el(id){return document.getElementById(id);}
function itemCount(){return el('ol').getElementsByTagName('li').length;}
function encodePath(p){var s=p.replace(/\\/g,'/').split('/');for(var i=0;i<s.length;i++)s[i]=encodeURIComponent(s[i]);return '/'+s.join('/');}
function shownTo(){return firstIndex+itemCount();}
function showMore(){
 if(loading||shownTo()>=totalFoundCount)return;
 var a=el('showMore');loading=true;a.className='loading';a.innerHTML='Loading..';
 var url='/query.json?q='+encodeURIComponent(el('txt').value)+'&from='+shownTo()+(el('chkShowSize').checked?'&showSize=1':'');
 var x=new XMLHttpRequest();x.open('GET',url,true);
 x.onreadystatechange=function(){
  if(x.readyState!=4)return;
  loading=false;a.className='';a.innerHTML='Show more';
  if(x.status!=200){el('lblLog').innerHTML='Error '+x.status;return;}
  appendItems(JSON.parse(x.responseText));
  var t=x.responseText.replace(/^\s*\[/,'').replace(/\]\s*$/,'');
  if(t.length){var h=el('txtHistory');h.value=h.value.length?h.value+','+t:t;}
 };
 x.send(null);
}
function thumbFor(p){var i=document.createElement('img');i.src='/thumb.png?file='+encodeURIComponent(p);i.width=32;return i;}
function appendItems(arr){
 var ol=el('ol'),showSize=el('chkShowSize').checked,thumbs=el('chkThumbnails').checked;
 for(var i=0;i<arr.length;i++){
  var s=arr[i],size='',bar=s.lastIndexOf('|');
  if(bar>=0){if(showSize)size=s.substr(bar+1);s=s.substr(0,bar);}
  var p=s.replace(/\//g,'\\'),li=document.createElement('li'),a=document.createElement('a');
  if(s.charAt(s.length-1)=='/')a.href='?q='+encodeURIComponent(p);else a.href=encodePath(p);
  a.appendChild(document.createTextNode(p));
  if(thumbs)li.appendChild(thumbFor(p));
  li.appendChild(a);
  if(size.length)li.appendChild(document.createTextNode(' ('+size+')'));
  ol.appendChild(li);
 }
 var n=itemCount(),c=el('lblShowingCount');if(c)c.innerHTML=n;
 var m=el('showMore');if(m&&shownTo()>=totalFoundCount)m.style.display='none';
}
function toggleOptions(){var d=el('divOptions');d.style.display=d.style.display=='none'?'block':'none';}
function updateThumbnails(fromClick){
 var on=el('chkThumbnails').checked;
 if(fromClick)document.cookie='$thumb='+(on?1:0)+'; expires=Thu, 31 Dec 2099 23:59:59 UTC; path=/';
 var items=el('ol').getElementsByTagName('li');
 for(var i=0;i<items.length;i++){
  var li=items[i],first=li.firstChild,has=first&&first.nodeName=='IMG';
  if(on&&!has){var a=li.getElementsByTagName('a')[0];if(a)li.insertBefore(thumbFor(a.textContent),li.firstChild);}
  if(!on&&has)li.removeChild(first);
 }
}
function readAutoShowMore(){autoShowMore=el('chkAutoShowMore').checked;if(autoShowMore)maybeAutoShowMore();}
function maybeAutoShowMore(){
 if(!autoShowMore)return;
 var top=window.pageYOffset||document.documentElement.scrollTop,h=window.innerHeight||document.documentElement.clientHeight;
 if(top+h>=document.body.scrollHeight-2)showMore();
}
window.onscroll=maybeAutoShowMore;
document.onkeydown=function(e){
 e=e||window.event;
 if(e.ctrlKey&&(e.keyCode==77||e.which==77)){var c=el('chkThumbnails');c.checked=!c.checked;updateThumbnails(true);return false;}
 return true;
};
function loadHistory(){
 if(historyLoaded)return;historyLoaded=true;
 var h=el('txtHistory').value;
 if(h.length){try{appendItems(JSON.parse('['+h+']'));}catch(e){el('txtHistory').value='';}}
}
function onPageLoad(){
 var s=window.location.search;
 if(s.indexOf('?q=')==0){var q=s.substr(3),amp=q.indexOf('&');if(amp>=0)q=q.substr(0,amp);try{el('txt').value=decodeURIComponent(q.replace(/\+/g,' '));}catch(e){}}
 var t=el('txt');t.focus();if(t.setSelectionRange){var n=t.value.length;t.setSelectionRange(n,n);}
 loadHistory();readAutoShowMore();
 var links=el('ol').getElementsByTagName('a');
 for(var i=0;i<links.length&&i<firstLoadedCount;i++){
  var p=links[i].textContent;
  if(p.charAt(p.length-1)=='\\')links[i].href='/?q='+encodeURIComponent(p);else links[i].href=encodePath(p);
 }
}
function submitQuery(q){el('txt').value=q;el('frm').submit();}
function queryText(){
 var s=window.location.search.replace(/^\?/,'').split('&');
 for(var i=0;i<s.length;i++)if(s[i].indexOf('q=')==0){try{return decodeURIComponent(s[i].substr(2).replace(/\+/g,' '));}catch(e){return '';}}
 return '';
}
function drivePath(s){
 var m=/[A-Za-z]:/.exec(s);if(!m)return '';
 var i=m.index,t='';
 for(;i<s.length;i++){
  var c=s.charAt(i);
  if(c=='|'||c=='"')break;
  if(c==' '){
   if(t.charAt(t.length-1)=='\\')break;
   var keep=false;
   for(var j=i+1;j<s.length;j++){var d=s.charAt(j);if(d=='|'||d==':'||(d=='/'&&s.charAt(j-1)==' '))break;if(d=='\\'){keep=true;break;}}
   if(!keep)break;
  }
  t+=c;
 }
 return t;
}
function goUp(){
 var s=queryText(),f='';
 var a=s.indexOf('"'),b=a>=0?s.indexOf('"',a+1):-1;
 if(b>a+2&&s.charAt(a+2)==':')f=s.substring(a+1,b);
 else f=drivePath(s);
 if(!f.length)return;
 if(f.charAt(f.length-1)=='\\')f=f.substr(0,f.length-1);
 var k=f.lastIndexOf('\\');f=k>=0?f.substr(0,k+1):f;
 if(f.length<3)f='\\';
 submitQuery(f);
}
)JS";

}  // namespace

// Negative sizes count as 0. The result rounds up to whole kilobytes: 0 gives "0 KB", 1 and 1024
// give "1 KB", and 1025 gives "2 KB".
std::u16string WebSizeText(int64_t bytes) {
    if (bytes < 0) {
        bytes = 0;
    }
    const uint64_t kb = (static_cast<uint64_t>(bytes) + 1023) / 1024;
    return AsciiToUtf16(Grouped(kb) + " KB");
}

// One JSON string per item, in the form kScript's appendItems splits. Folder "C:\Docs", file
// "a.txt" and size "3 KB" with show_size give "C:/Docs/a.txt|3 KB". A folder "Docs" in "C:" gives
// "C:/Docs/". Folders never carry a size.
std::string ResultsJson(const WebSearchResult& r) {
    std::string out = "[";
    for (size_t i = 0; i < r.items.size(); ++i) {
        const WebItem& it = r.items[i];
        if (i > 0) {
            out.push_back(',');
        }
        std::string s = Utf8(ForwardSlashes(it.folder_path));
        // The separator is added only when there is a folder path, so an item with an empty folder
        // path is just its name.
        if (!it.folder_path.empty()) {
            s.push_back('/');
        }
        s += Utf8(it.name);
        if (it.is_folder) {
            s.push_back('/');
        } else if (r.show_size) {
            s.push_back('|');
            s += Utf8(it.size_text);
        }
        out.push_back('"');
        AppendJsonText(out, s);
        out.push_back('"');
    }
    out.push_back(']');
    return out;
}

// Builds the whole page in memory. SendReply then sends it in kPagePiece chunks.
std::string SearchPage(const WebSearchResult& r) {
    std::string q = Utf8(r.query);
    // Escapes only what could end or break the value="..." attribute of the query field.
    std::string quoted;
    for (const char c : q) {
        if (c == '"') {
            quoted += "&quot;";
        } else if (c == '<') {
            quoted += "&lt;";  // keeps the text field's value from closing the tag early
        } else {
            quoted.push_back(c);
        }
    }
    std::string page;
    // Only a capacity guess: 8192 bytes for the fixed text plus 160 per listed item.
    page.reserve(8192 + r.items.size() * 160);
    page +=
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width\">"
        "<title>Kavo file search</title>\n<style>\n";
    page += kStyle;
    // The items on the page are those from index `first` on: what "Show more" asks for next
    // and what "Showing" counts start from there.
    const int32_t listed = std::max(0, r.last - r.first + 1);
    // These globals are written ahead of kScript, so its functions find them when the page calls
    // them.
    page += "</style>\n<script>\nvar totalFoundCount=" + std::to_string(r.found) +
            ";\nvar firstIndex=" + std::to_string(std::max(0, r.first)) +
            ";\nvar firstLoadedCount=" + std::to_string(listed) + ";\n";
    page += kScript;
    page += "</script>\n</head>\n<body>\n";
    page +=
        "<a id=\"lnkOptions\" href=\"javascript:void(0)\" onclick=\"toggleOptions();"
        "return false;\" style=\"font-size:small\">&hellip;</a>\n";
    page +=
        "<form method=\"get\" action=\"/\" id=\"frm\">Query: <input type=\"text\" "
        "id=\"txt\" name=\"q\" value=\"" +
        quoted + "\"> <input type=\"submit\" value=\"Go\">\n";
    page +=
        "<div id=\"divOptions\" style=\"display:none\">"
        "<input type=\"checkbox\" id=\"chkThumbnails\" onclick=\"updateThumbnails(true)\">"
        "<label for=\"chkThumbnails\">Thumbnails</label> "
        "<input type=\"checkbox\" id=\"chkShowSize\" name=\"showSize\" value=\"1\"" +
        std::string(r.show_size ? " checked" : "") +
        " onclick=\"el('frm').submit()\"><label for=\"chkShowSize\">Show size</label> "
        "<input type=\"checkbox\" id=\"chkAutoShowMore\" onclick=\"readAutoShowMore()\">"
        "<label for=\"chkAutoShowMore\">Auto show more</label></div>\n";
    // Kept by the browser when the user comes back, so that loaded items come back too.
    page +=
        "<input type=\"text\" id=\"txtHistory\" style=\"display:none\" "
        "autocomplete=\"off\">\n</form>\n";
    // Checks the box from the $thumb cookie that updateThumbnails(true) writes. Running this
    // before the list is built lets the later updateThumbnails(false) add the images.
    page +=
        "<script>\nif(document.cookie.indexOf('$thumb=1')>=0)"
        "el('chkThumbnails').checked=true;\n"
        "function sizeQueryField(){el('txt').size=(window.innerWidth||"
        "document.documentElement.clientWidth)>600?48:22;}\n"
        "sizeQueryField();window.onresize=sizeQueryField;\n</script>\n";
    // The C++ text "\\\\" becomes the JavaScript literal '\\', which is one backslash. "Root
    // folder" therefore submits the query "\".
    page +=
        "<ul class=\"toplinks\"><li><a href=\"javascript:submitQuery('')\">New search</a>"
        "</li><li><a href=\"javascript:submitQuery('\\\\')\">Root folder</a></li>"
        "<li><a href=\"javascript:goUp()\">Go up</a></li></ul>\n";
    // Numbered from the first index listed, so that a page from a later index says where it is.
    page += r.first > 0 ? "<ol id=\"ol\" start=\"" + std::to_string(r.first + 1) + "\">\n"
                        : std::string("<ol id=\"ol\">\n");
    // The href uses forward slashes and the shown text uses backslashes. Folder "C:\Docs" with
    // name "a b.txt" gives href "/C:/Docs/a%20b.txt" and text "C:\Docs\a b.txt".
    for (const WebItem& it : r.items) {
        const std::string name = Utf8(it.name);
        const std::string folder = Utf8(it.folder_path);
        const std::string forward = Utf8(ForwardSlashes(it.folder_path));
        std::string href;
        std::string text;
        // Folders end in "/" in the href and "\" in the text. onPageLoad later turns links whose
        // text ends in "\" into query links for the first firstLoadedCount items.
        if (it.is_folder && !it.folder_path.empty()) {
            href = "/" + forward + "/" + name + "/";
            text = folder + "\\" + name + "\\";
        } else if (it.is_folder) {
            href = "/" + name + "/";
            text = name + "\\";
        } else {
            href = it.folder_path.empty() ? "/" + name : "/" + forward + "/" + name;
            text = it.folder_path.empty() ? name : folder + "\\" + name;
        }
        // After UrlPath the href holds only letters, digits, "/:-._~" and "%", so Html leaves it
        // as it is.
        page += "<li><a href=\"" + Html(UrlPath(href)) + "\">" + Html(text) + "</a>";
        if (!it.is_folder && r.show_size) {
            page += " (" + Html(Utf8(it.size_text)) + ")";
        }
        page += "</li>\n";
    }
    // Passes false so the stored cookie is not rewritten when thumbnails are added from the
    // cookie.
    page += "</ol>\n<script>updateThumbnails(false);</script>\n";
    page += "<hr>\nFound <b>" + Grouped(static_cast<uint64_t>(std::max(0, r.found))) +
            "</b> items (" + std::to_string(r.milliseconds) + ") ms <a href=\"#\">Top</a>\n";
    // The "Show more" link appears only when results lie past the last listed one: 250 found with
    // last 99 shows it.
    if (r.found > r.last + 1) {
        page += "<span style=\"float:right\">Showing <label id='lblShowingCount'>" +
                std::to_string(listed) +
                "</label> items. <a id=\"showMore\" href=\"javascript:showMore()\">Show more"
                "</a></span>\n";
    }
    page += "<label id=\"lblLog\"></label><a name=\"bottom\"></a>\n";
    page += "<script>loadHistory();onPageLoad();</script>\n</body></html>\n";
    return page;
}

// One loaded database and its name index. index_once makes every engine share a single index
// build. Held by shared_ptr, so workers keep using it after db_ moves on.
struct WebSearchService::Database {
    std::shared_ptr<LoadedDatabase> db;
    std::once_flag index_once;
    std::shared_ptr<const SearchIndex> index;
};

// One queued request, kept in jobs_ under its connection id until its reply is sent or the
// connection closes.
struct WebSearchService::Job {
    uint64_t connection = 0;
    std::string client;
    bool page = false;
    bool thumbnail = false;
    // 0 for searches with sort text, 1 for other searches, kThumbnailLane for thumbnails.
    int lane = 1;
    WebSearchParams params;
    std::u16string path;  // of a thumbnail, as asked for
    // Guarded by jobs_mutex_.
    bool cancelled = false;
    bool done = false;
    // Set only while RunSearch runs, so that DropSearch and the destructor can call Cancel on the
    // engine working for this job.
    SearchEngine* engine = nullptr;           // while it runs
    std::string reply;                        // the page or the JSON text, once done
    std::optional<std::vector<uint8_t>> png;  // the thumbnail, once done
};

// A thread that takes jobs only from its own lane.
struct WebSearchService::Worker {
    int lane = 1;
    std::thread thread;
    // The engine is kept from search to search (its workspace and index with it) while the
    // database stays the same.
    std::shared_ptr<Database> db;
    std::unique_ptr<SearchEngine> engine;
};

WebSearchService::WebSearchService(std::u16string database_folder,
                                   std::u16string settings_path,
                                   bool search_threads)
    : database_folder_(std::move(database_folder)),
      settings_path_(std::move(settings_path)),
      search_threads_(search_threads) {
    if (!search_threads) {
        return;
    }
    // One worker for lane 0 and two for lane 1. The thumbnail worker is added by
    // SetThumbnailRenderer.
    for (const int lane : {0, 1, 1}) {
        StartWorker(lane);  // without a worker of a lane its searches run inline
    }
}

// The thread starts before the Worker moves into workers_. Moving the unique_ptr does not move the
// Worker, so `raw` stays valid. If std::thread throws, the Worker is destroyed without a thread
// and the lane may stay unserved.
bool WebSearchService::StartWorker(int lane) {
    auto w = std::make_unique<Worker>();
    w->lane = lane;
    try {
        Worker* raw = w.get();
        w->thread = std::thread([this, raw] { WorkerLoop(*raw); });
    } catch (...) {
        return false;
    }
    workers_.push_back(std::move(w));
    return true;
}

bool WebSearchService::LaneHasWorker(int lane) const {
    return std::any_of(workers_.begin(), workers_.end(),
                       [lane](const std::unique_ptr<Worker>& w) { return w->lane == lane; });
}

// Starts the thumbnail worker at most once. Without search threads the renderer is kept, and
// StartThumbnailRequest renders on the calling thread.
void WebSearchService::SetThumbnailRenderer(std::unique_ptr<IThumbnailRenderer> renderer) {
    renderer_ = std::move(renderer);
    if (renderer_ && search_threads_ && !LaneHasWorker(kThumbnailLane) &&
        !StartWorker(kThumbnailLane)) {
        // Rendering on the poll thread would hold up every other request: no thumbnails.
        renderer_.reset();
    }
}

// Cancels running engines under jobs_mutex_ before waking the workers, so a worker blocked in a
// long search returns. Workers stop at their next wait even if jobs are still queued, and every
// thread is joined before the members go.
WebSearchService::~WebSearchService() {
    {
        std::lock_guard<std::mutex> g(jobs_mutex_);
        stopping_ = true;
        for (auto& [id, job] : jobs_) {
            job->cancelled = true;
            if (job->engine) {
                job->engine->Cancel();
            }
        }
    }
    jobs_ready_.notify_all();
    for (auto& w : workers_) {
        if (w->thread.joinable()) {
            w->thread.join();
        }
    }
}

void WebSearchService::UnloadDatabase() {
    // No wait for the lock: a request holds it for a whole load of the database, and the
    // caller may be a window's thread. The next look at the database drops it.
    database_changed_.store(true);
}

// lock_ stays held for the whole load. The loaded hook also runs under it, so the hook must not
// call ReplaceDatabase or SetDatabaseLoadedHook on the same thread, because std::mutex is not
// recursive.
std::shared_ptr<WebSearchService::Database> WebSearchService::CurrentDatabase() {
    std::lock_guard<std::mutex> g(lock_);
    if (database_changed_.exchange(false)) {
        // A search that runs keeps its own reference until it ends; the inline engine
        // notices the new database by itself.
        db_.reset();
    }
    if (!db_) {
        auto d = std::make_shared<Database>();
        DbStatus status;
        d->db = LoadedDatabase::Load(database_folder_, &status);
        // A damaged database is still served: the notice is printed and the database from Load is
        // kept.
        if (status.code == DbStatus::Code::kDamaged) {
            StatusOutText(Format(kDamagedNotice, status.reason));
        }
        EnsureNamedSearches(settings_path_);
        db_ = std::move(d);
        if (loaded_hook_) {
            loaded_hook_(db_->db);
        }
    }
    return db_;
}

// The Database is built before lock_ is taken, so the lock is held only for the swap. The given
// index is adopted only when it has one entry per name. Otherwise MakeEngine builds one.
void WebSearchService::ReplaceDatabase(std::shared_ptr<LoadedDatabase> db,
                                       std::shared_ptr<const SearchIndex> index) {
    auto d = std::make_shared<Database>();
    d->db = std::move(db);
    if (index && index->size() == static_cast<size_t>(d->db->NameCount())) {
        // Running call_once on the fresh flag marks the index as built, so MakeEngine's call_once
        // does not build it again.
        std::call_once(d->index_once, [&] { d->index = std::move(index); });
    }
    std::lock_guard<std::mutex> g(lock_);
    // Clearing the flag keeps an UnloadDatabase from before this call from dropping the database
    // just handed over.
    database_changed_.store(false);
    db_ = std::move(d);
}

void WebSearchService::SetDatabaseLoadedHook(
    std::function<void(std::shared_ptr<LoadedDatabase>)> hook) {
    std::lock_guard<std::mutex> g(lock_);
    loaded_hook_ = std::move(hook);
}

// Each worker and the inline path get their own engine over the shared database. Concurrent
// callers of call_once wait until the first build finishes.
std::unique_ptr<SearchEngine> WebSearchService::MakeEngine(const std::shared_ptr<Database>& db) {
    // One name index per database, shared by every engine: building it per engine would
    // cost each one the time of a search over every name.
    std::call_once(db->index_once, [&] { db->index = SearchIndex::Build(*db->db); });
    auto engine = std::make_unique<SearchEngine>(db->db.get(), &nop_);
    engine->Initialize();
    engine->SetSearchIndex(db->index);
    const std::u16string settings = settings_path_;
    engine->SetNamedSearchLookup(
        [settings](const std::u16string& name) { return FindNamedSearchIn(settings, name); });
    return engine;
}

// A "q" value cut at kMaxQueryBytes inside a character loses the partial character. Ending in E2
// 82 (two of three bytes) pops 0x82 as a continuation byte, then E2 as its lead byte. A last byte
// below 0x80 is never removed. Other negative results from Variable leave the query empty.
WebSearchParams WebSearchService::ReadParams(const HttpRequest& request) {
    WebSearchParams p;
    std::string value;
    // The search text is searched whole, as the window and `kavo find` search it; past
    // kMaxQueryBytes it is cut (on a character boundary), and the page shows what was
    // searched. A long text never becomes an empty search.
    const int q = request.Variable("q", &value, kMaxQueryBytes);
    if (q >= 0 || q == kVariableTooLong) {
        while (q == kVariableTooLong && !value.empty() &&
               (static_cast<unsigned char>(value.back()) & 0xC0) == 0x80) {
            value.pop_back();  // continuation bytes of a cut character
        }
        if (q == kVariableTooLong && !value.empty() &&
            static_cast<unsigned char>(value.back()) >= 0xC0) {
            value.pop_back();  // its lead byte
        }
        p.query = Utf8ToUtf16(value);
    }
    // A missing "from" or "to" gives 0. RunSearch reads a "to" of 0 as one full window.
    p.from = request.Variable("from", &value) >= 0 ? LeadingInteger(value) : 0;
    p.to = request.Variable("to", &value) >= 0 ? LeadingInteger(value) : 0;
    // Only a value starting with "1" counts, which is what the page's checkbox sends.
    p.show_size = request.Variable("showSize", &value) >= 0 && !value.empty() && value[0] == '1';
    return p;
}

// The upper clamp on from keeps from + kResultWindow - 1 within int32. With from 40, to 0 and 45
// found: to becomes 40 + kResultWindow - 1, last becomes min(to, 44) = 44, and five items are
// read. A to below from, such as -5, is kept and yields no items.
WebSearchResult WebSearchService::RunSearch(SearchEngine& engine,
                                            const LoadedDatabase& db,
                                            const WebSearchParams& params) {
    WebSearchResult r;
    r.query = params.query;
    r.show_size = params.show_size;
    // A negative start would read before the first result: start at the first.
    const int64_t from = std::clamp<int64_t>(params.from, 0, INT32_MAX - kResultWindow);
    int64_t to = std::clamp<int64_t>(params.to, INT32_MIN / 2, INT32_MAX);
    if (to == 0 || to - from + 1 > kResultWindow) {
        to = from + kResultWindow - 1;
    }
    const int64_t started = NowMilliseconds();
    // The time reported covers StartSearch and Snapshot together. Every item is then read from
    // that one snapshot, so the count and the items agree.
    engine.StartSearch(r.query, false);
    const std::shared_ptr<const ResultSnapshot> results = engine.Snapshot();
    r.found = static_cast<int32_t>(results->records.size());
    r.milliseconds = NowMilliseconds() - started;
    r.first = static_cast<int32_t>(from);
    r.last = static_cast<int32_t>(std::min<int64_t>(to, r.found - 1));
    for (int32_t i = r.first; i <= r.last; ++i) {
        std::optional<ItemInfo> info = engine.GetItemInfo(*results, i);
        // An index for which the engine gives no info is skipped, and no item stands in for it.
        if (!info) {
            continue;
        }
        WebItem item;
        item.is_folder = info->is_folder;
        item.name = std::move(info->name);
        item.folder_path = std::move(info->folder_path);
        if (!item.is_folder && r.show_size) {
            item.size_text =
                WebSizeText(SizeCodeToBytes(db.Size(results->records[static_cast<size_t>(i)])));
        }
        r.items.push_back(std::move(item));
    }
    // When from lies past the results (from 50 with 45 found, so last 44), last becomes 49 = first
    // - 1. SearchPage then counts 0 listed items.
    if (r.last < r.first) {
        r.last = std::max(r.last, r.first - 1);
    }
    return r;
}

// The inline path. inline_engine_ is kept while CurrentDatabase returns the same Database and
// rebuilt when it changes.
WebSearchResult WebSearchService::Search(const HttpRequest& request) {
    const WebSearchParams params = ReadParams(request);
    const std::shared_ptr<Database> db = CurrentDatabase();
    if (inline_db_ != db || !inline_engine_) {
        inline_engine_ = MakeEngine(db);
        inline_db_ = db;
    }
    return RunSearch(*inline_engine_, *db->db, params);
}

// Counts queued, running and finished-but-unsent jobs alike.
size_t WebSearchService::SearchesInFlight() {
    std::lock_guard<std::mutex> g(jobs_mutex_);
    return jobs_.size();
}

namespace {

// Pages go in kPagePiece chunks. JSON replies, which hold one window of results, go in a single
// body.
void SendReply(HttpRequest& request, bool page, const std::string& text) {
    if (page) {
        request.SendHeader("Content-Type", "text/html; charset=utf-8");
        for (size_t p = 0; p < text.size(); p += kPagePiece) {
            request.SendBody(std::string_view(text).substr(p, kPagePiece));
        }
    } else {
        request.SendHeader("Content-Type", "application/json; charset=utf-8");
        request.SendBody(text);
    }
}

std::string ReplyText(const WebSearchResult& r, bool page) {
    return page ? SearchPage(r) : ResultsJson(r);
}

}  // namespace

// Sort text decides the lane, so sorted searches queue behind each other on the low-priority
// worker. If the chosen lane has no worker, the search runs here and is answered at once.
int WebSearchService::StartSearchRequest(HttpRequest& request, bool page) {
    auto job = std::make_shared<Job>();
    job->page = page;
    job->params = ReadParams(request);
    job->lane = ParseQuery(job->params.query).sortText.empty() ? 1 : 0;
    if (!LaneHasWorker(job->lane)) {
        SendReply(request, page, ReplyText(Search(request), page));
        return kHandlerDone;
    }
    return Enqueue(request, job);
}

// Every refusal happens before a job is made, so a refused request takes no queue slot.
int WebSearchService::StartThumbnailRequest(HttpRequest& request) {
    if (!renderer_) {
        return kHandlerDeclined;  // the core answers 404
    }
    std::string value;
    if (request.Variable("file", &value, kMaxThumbnailPathBytes) <= 0) {
        request.SendError(404);  // missing, empty or too long
        return kHandlerDone;
    }
    std::u16string path = Utf8ToUtf16(value);
    // Text that is not valid UTF-8 does not survive the round trip, so a mismatch rejects it.
    if (Utf16ToUtf8(path) != value) {
        request.SendError(404);  // not UTF-8: it cannot name a record
        return kHandlerDone;
    }
    // "C:/a/b.jpg" becomes "C:\a\b.jpg", the form WholeDrivePath and the database expect.
    ReplaceAll(path, u'/', u'\\');
    if (!WholeDrivePath(path)) {
        request.SendError(404);  // refused before any lookup, and never queued
        return kHandlerDone;
    }
    if (!LaneHasWorker(kThumbnailLane)) {
        // Only without search threads (tests): render here.
        const std::optional<std::vector<uint8_t>> png = RenderThumbnail(path);
        if (!png) {
            request.SendError(404);
            return kHandlerDone;
        }
        request.SendHeader("Content-Type", "image/png");
        request.SendBody(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
        return kHandlerDone;
    }
    auto job = std::make_shared<Job>();
    job->thumbnail = true;
    job->lane = kThumbnailLane;
    job->path = std::move(path);
    return Enqueue(request, job);
}

// ServablePath runs again here on the rendering thread, so a thumbnail obeys the same rules as a
// file download. The size setting is read from the settings file on each call and clamped to the
// allowed range.
std::optional<std::vector<uint8_t>> WebSearchService::RenderThumbnail(const std::u16string& path) {
    const std::optional<ServedPath> served = ServablePath(path);
    if (!served || !renderer_) {
        return std::nullopt;
    }
    // A folder is named with its final backslash ("C:\" for a drive root), so that the
    // renderer can tell it from a file.
    const std::u16string target = served->is_folder ? served->path + u"\\" : served->path;
    const int size =
        static_cast<int>(std::clamp<int64_t>(Settings(settings_path_).Get(settings::kThumbnailSize),
                                             kMinThumbnailSize, kMaxThumbnailSize));
    // An empty rendering is no thumbnail.
    std::optional<std::vector<uint8_t>> png = renderer_->RenderPng(target, size);
    if (!png || png->empty()) {
        return std::nullopt;
    }
    return png;
}

// Refuses with 503 when the client already has kMaxSearchesPerClient jobs, when kMaxQueuedSearches
// are queued, or when the connection already has a job. Otherwise the reply comes later through
// PollSearch.
int WebSearchService::Enqueue(HttpRequest& request, const std::shared_ptr<Job>& job) {
    job->connection = request.ConnectionId();
    job->client = request.PeerHost();
    {
        std::lock_guard<std::mutex> g(jobs_mutex_);
        // operator[] creates a count of 0 for a new client. On refusal that entry is erased again,
        // so refused clients leave nothing in the map.
        int& mine = per_client_[job->client];
        if (mine >= kMaxSearchesPerClient || jobs_.size() >= kMaxQueuedSearches ||
            jobs_.count(job->connection) != 0) {
            if (mine == 0) {
                per_client_.erase(job->client);
            }
            request.SendError(503);
            return kHandlerDone;
        }
        ++mine;
        jobs_[job->connection] = job;
        lanes_[job->lane].push_back(job);
    }
    jobs_ready_.notify_all();
    return kHandlerPending;
}

// Returns 0 while the job is missing or unfinished and 1 once a reply is sent. The reply is sent
// outside jobs_mutex_ from the shared Job, which stays alive through the local shared_ptr.
int WebSearchService::PollSearch(HttpRequest& request) {
    std::shared_ptr<Job> job;
    {
        std::lock_guard<std::mutex> g(jobs_mutex_);
        const auto it = jobs_.find(request.ConnectionId());
        if (it == jobs_.end()) {
            return 0;  // no search of this connection (its request waits for its body)
        }
        if (!it->second->done) {
            return 0;
        }
        job = it->second;
    }
    if (!job->thumbnail) {
        SendReply(request, job->page, job->reply);
    } else if (job->png) {
        request.SendHeader("Content-Type", "image/png");
        request.SendBody(
            std::string_view(reinterpret_cast<const char*>(job->png->data()), job->png->size()));
    } else {
        request.SendError(404);
    }
    DropSearch(job->connection);
    return 1;
}

// Runs on close and after each reply. It cancels a running engine and removes a job not yet taken
// from its lane. It also lowers the client's count, erasing the entry when it reaches 0.
void WebSearchService::DropSearch(uint64_t connection) {
    std::lock_guard<std::mutex> g(jobs_mutex_);
    const auto it = jobs_.find(connection);
    if (it == jobs_.end()) {
        return;
    }
    const std::shared_ptr<Job> job = it->second;
    jobs_.erase(it);
    job->cancelled = true;
    if (job->engine) {
        job->engine->Cancel();
    }
    auto& lane = lanes_[job->lane];
    lane.erase(std::remove(lane.begin(), lane.end(), job), lane.end());
    if (--per_client_[job->client] <= 0) {
        per_client_.erase(job->client);
    }
}

// Runs until stopping_ is set. Its engine and database reference stay with the thread between
// jobs.
void WebSearchService::WorkerLoop(Worker& w) {
    if (w.lane == 0) {
        // Sorted searches can take many seconds: they give way to the quick ones.
        platform::LowerThreadPriority();
    }
    // What the renderer keeps set up on its thread (COM, GDI+), until the thread ends.
    std::unique_ptr<RenderThreadScope> render_scope;
    // Set up once per thread, so each render only counts the renderer's setup up and down.
    if (w.lane == kThumbnailLane && renderer_) {
        render_scope = renderer_->EnterThread();
    }
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> g(jobs_mutex_);
            // stopping_ is checked before a job is taken, so jobs still queued at shutdown are
            // never started.
            jobs_ready_.wait(g, [&] { return stopping_ || !lanes_[w.lane].empty(); });
            if (stopping_) {
                break;
            }
            job = lanes_[w.lane].front();
            lanes_[w.lane].pop_front();
        }
        RunJob(w, *job);
    }
    w.engine.reset();
    w.db.reset();
}

// Every outcome is written under jobs_mutex_ together with done. PollSearch therefore never sees
// done without the png or reply that goes with it.
void WebSearchService::RunJob(Worker& w, Job& job) {
    if (job.thumbnail) {
        std::vector<uint8_t> bytes;
        bool rendered = false;
        try {
            if (std::optional<std::vector<uint8_t>> png = RenderThumbnail(job.path)) {
                bytes = std::move(*png);
                rendered = true;
            }
        } catch (const std::exception&) {
            // Any std::exception leaves the thumbnail empty, and PollSearch answers 404.
            rendered = false;  // out of memory: 404
        }
        std::lock_guard<std::mutex> g(jobs_mutex_);
        if (rendered) {
            job.png = std::move(bytes);
        } else {
            job.png.reset();
        }
        job.done = true;
        return;
    }
    std::string reply;
    try {
        const std::shared_ptr<Database> db = CurrentDatabase();
        if (w.db != db || !w.engine) {
            // The old engine is released before the new one is built, so the two are never held at
            // once.
            w.engine.reset();
            w.engine = MakeEngine(db);
            w.db = db;
        }
        {
            std::lock_guard<std::mutex> g(jobs_mutex_);
            // A job cancelled before it starts returns without setting done. DropSearch has
            // already removed it from jobs_, so nothing polls it.
            if (job.cancelled) {
                return;
            }
            job.engine = w.engine.get();
        }
        const WebSearchResult r = RunSearch(*w.engine, *db->db, job.params);
        {
            std::lock_guard<std::mutex> g(jobs_mutex_);
            job.engine = nullptr;
            // A search cancelled while running is dropped the same way. The result is discarded
            // unsent.
            if (job.cancelled) {
                return;
            }
        }
        reply = ReplyText(r, job.page);
    } catch (const std::exception&) {
        // Out of memory in the search or the page: the client gets what is known, nothing.
        reply = job.page ? SearchPage(WebSearchResult{}) : std::string("[]");
    }
    std::lock_guard<std::mutex> g(jobs_mutex_);
    job.engine = nullptr;
    job.reply = std::move(reply);
    job.done = true;
}

// Returns the record's own path and whether it is a folder, but only for a whole local path whose
// record exists, is not hidden and does not lie in or under the database folder.
std::optional<WebSearchService::ServedPath> WebSearchService::ServablePath(
    std::u16string_view path) {
    if (!WholeDrivePath(path)) {
        return std::nullopt;
    }
    std::u16string_view lookup = path;
    // "C:\" becomes "C:" and "C:\Docs\" becomes "C:\Docs". At least the drive letter and colon
    // always remain.
    while (lookup.size() > 2 && lookup.back() == u'\\') {
        lookup.remove_suffix(1);
    }
    const std::shared_ptr<Database> db = CurrentDatabase();
    const int32_t record = db->db->RecordOfPath(lookup, true);
    if (record < 0 || db->db->IsHidden(record)) {
        return std::nullopt;
    }
    // The file opened is the record's own: the lookup ignores case, and where a folder holds
    // names that differ only in case, the name asked for may be another (hidden) file.
    ServedPath served;
    served.is_folder = db->db->IsFolder(record);
    std::u16string& own = served.path;
    own = db->db->PathOfRecord(record, false);
    if (own.starts_with(kCutPathMark)) {
        return std::nullopt;  // too deep to be written whole
    }
    while (own.size() > 2 && own.back() == u'\\') {
        own.pop_back();
    }
    // The database folder holds the settings with the web password: nothing in it or below
    // it is sent, whatever spelling of its path (another drive letter on the same folder,
    // "." steps, short names) the address uses.
    std::u16string db_folder = database_folder_;
    ReplaceAll(db_folder, u'/', u'\\');
    // The added backslash makes the folder itself match as well. Own path "C:\Kavo" gives
    // "c:\kavo\", which starts with a database folder given as "C:\Kavo" or "C:\Kavo\".
    if ((Lower(own) + u"\\").rfind(Lower(db_folder), 0) == 0) {
        return std::nullopt;
    }
    std::optional<platform::FileIdentity> folder_id;
    {
        std::lock_guard<std::mutex> g(folder_id_mutex_);
        // The identity is cached once it is found. If IdentityOf gives nothing, the cache stays
        // empty and the next call asks again.
        if (!database_folder_id_) {
            database_folder_id_ = platform::IdentityOf(database_folder_);
        }
        folder_id = database_folder_id_;
    }
    if (folder_id) {
        size_t cut = own.size();
        // Checks each folder above the path, from the nearest upward. For "C:\a\b\c.txt" it
        // compares "C:\a\b\", then "C:\a\", then "C:\" with the database folder's identity, and
        // stops once cut reaches 2.
        while (cut > 2 && (cut = own.find_last_of(u'\\', cut - 1)) != std::u16string::npos) {
            if (platform::IdentityOf(own.substr(0, cut) + u"\\") == folder_id) {
                return std::nullopt;
            }
        }
    }
    return served;
}

void WebSearchService::SendDriveFile(HttpRequest& request) {
    const std::string& uri = request.Uri();
    // The leading "/" is dropped: "/C:/Docs/a.txt" becomes "C:\Docs\a.txt" after the slash swap
    // below.
    std::u16string path = Utf8ToUtf16(uri.substr(1));
    // Text that is not UTF-8 cannot name a record.
    const bool valid = Utf16ToUtf8(path) == uri.substr(1);
    ReplaceAll(path, u'/', u'\\');
    std::optional<ServedPath> served;
    if (valid) {
        served = ServablePath(path);
    }
    if (!served) {
        request.SendError(404);
        return;
    }
    // The address keeps its own final slash, so that a folder is told to add one.
    if (!uri.empty() && uri.back() == '/') {
        served->path += u"\\";
    }
    request.SendFile(Utf16ToUtf8(served->path));
}

// kPoll delivers finished jobs and kClose drops the connection's job. Other events that are not
// kRequest are ignored. Each URI has its own route, and any other URI gets a plain text reply with
// the request's UserData.
int WebSearchService::Handle(HttpRequest& request, HttpEvent event) {
    if (event == HttpEvent::kPoll) {
        return PollSearch(request);
    }
    if (event == HttpEvent::kClose) {
        DropSearch(request.ConnectionId());
        return 0;
    }
    if (event != HttpEvent::kRequest) {
        return 0;
    }
    const std::string& uri = request.Uri();
    if (uri == "/") {
        return StartSearchRequest(request, true);
    }
    // "/" followed by a letter of either case and a colon, such as "/c:/x", is a drive path. The
    // file follows through kHandlerFileFollows, or a 404 has been sent instead.
    if (uri.size() >= 3 && uri[0] == '/' && uri[2] == ':' &&
        ((uri[1] >= 'A' && uri[1] <= 'Z') || (uri[1] >= 'a' && uri[1] <= 'z'))) {
        SendDriveFile(request);
        return kHandlerFileFollows;
    }
    if (uri == "/query.json") {
        return StartSearchRequest(request, false);
    }
    if (uri == "/thumb.png") {
        return StartThumbnailRequest(request);
    }
    request.SendBody("This is a reply from server instance # " + request.UserData());
    return kHandlerDone;
}

}  // namespace kavo::web
