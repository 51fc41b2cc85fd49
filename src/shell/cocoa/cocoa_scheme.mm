#import "shell/cocoa/cocoa_scheme.h"

#include <string>
#include <utility>

#include "shell/link_policy.h"

namespace {

NSString* ns_string(const std::string& text) {
  return [[NSString alloc] initWithBytes:text.data()
                                  length:text.size()
                                encoding:NSUTF8StringEncoding]
             ?: @"";
}

}  // namespace

@implementation CorvaneSchemeHandler {
  const corvane::AssetTable* _assets;
  corvane::cocoa::SchemeRoute _route;
  NSHashTable<id<WKURLSchemeTask>>* _open;
}

- (instancetype)initWithAssets:(const corvane::AssetTable*)assets {
  self = [super init];
  if (self) {
    _assets = assets;
    _open = [NSHashTable hashTableWithOptions:NSPointerFunctionsObjectPointerPersonality];
  }
  return self;
}

- (void)setRoute:(corvane::cocoa::SchemeRoute)route {
  _route = std::move(route);
}

- (BOOL)takeOpenTask:(id<WKURLSchemeTask>)task finish:(BOOL)finish {
  if (![_open containsObject:task])
    return NO;
  if (finish)
    [_open removeObject:task];
  return YES;
}

- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask {
  [_open addObject:urlSchemeTask];
  NSURL* url = urlSchemeTask.request.URL;
  const std::string address = url.absoluteString.UTF8String ?: "";
  // Any host but the app's own, e.g. corvane://other/, has nothing.
  if (!(corvane::is_app_uri(address) || address == corvane::kAppOrigin)) {
    corvane::cocoa::answer_task(
        self, urlSchemeTask, corvane::AssetResponse{404, "text/plain; charset=utf-8", "Not found"});
    return;
  }
  if (_route && _route(webView, urlSchemeTask))
    return;
  NSString* path = url.path;
  corvane::cocoa::answer_task(self, urlSchemeTask,
                              _assets->serve(path.length ? path.UTF8String : "/"));
}

- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask {
  (void)webView;
  [_open removeObject:urlSchemeTask];
}

@end

namespace corvane::cocoa {

void answer_task(CorvaneSchemeHandler* handler, id<WKURLSchemeTask> task, AssetResponse response) {
  auto answer = [handler, task, response = std::move(response)] {
    if (![handler takeOpenTask:task finish:YES])
      return;
    NSString* type = ns_string(response.content_type);
    // A missing file is an HTTP answer, not a load failure: the page sees a 404 like any
    // server's, and fetch() reads the Content-Type from the header fields.
    NSHTTPURLResponse* head =
        [[NSHTTPURLResponse alloc] initWithURL:task.request.URL
                                    statusCode:response.status
                                   HTTPVersion:@"HTTP/1.1"
                                  headerFields:@{
                                    @"Content-Type" : type,
                                    @"Content-Length" : @(response.body.size()).stringValue,
                                  }];
    if (!head) {
      [task didFailWithError:[NSError errorWithDomain:NSURLErrorDomain
                                                 code:NSURLErrorCannotParseResponse
                                             userInfo:nil]];
      return;
    }
    [task didReceiveResponse:head];
    [task didReceiveData:[NSData dataWithBytes:response.body.data() length:response.body.size()]];
    [task didFinish];
  };
  if (NSThread.isMainThread)
    answer();
  else
    dispatch_async(dispatch_get_main_queue(), answer);
}

}  // namespace corvane::cocoa
