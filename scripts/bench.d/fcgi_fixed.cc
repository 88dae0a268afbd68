// The ceiling of the FastCGI stack for the core's benchmark: eight threads accepting
// under one lock, as api does, each answering a fixed JSON text chosen by the path.
#include <fcgiapp.h>
#include <pthread.h>

#include <cstring>

namespace {

pthread_mutex_t accept_lock = PTHREAD_MUTEX_INITIALIZER;

const char *answer_for(const char *path) {
    if (path && std::strcmp(path, "/api/router/getapplist") == 0)
        return "{\"applist\":[\"pkg-a\"],\"code\":0}";
    if (path && std::strcmp(path, "/api/router/info") == 0)
        return "{\"code\":-1,\"msg\":\"not logged in\"}";
    return "{\"code\":-3}";
}

void *serve(void *) {
    FCGX_Request req;
    FCGX_InitRequest(&req, 0, 0);
    for (;;) {
        pthread_mutex_lock(&accept_lock);
        int rc = FCGX_Accept_r(&req);
        pthread_mutex_unlock(&accept_lock);
        if (rc < 0) break;
        FCGX_PutS("Content-Type: application/json\r\n\r\n", req.out);
        FCGX_PutS(answer_for(FCGX_GetParam("PATH_INFO", req.envp)), req.out);
        FCGX_Finish_r(&req);
    }
    return nullptr;
}

}  // namespace

int main() {
    FCGX_Init();
    pthread_t threads[8];
    for (pthread_t &t : threads) pthread_create(&t, nullptr, serve, nullptr);
    for (pthread_t &t : threads) pthread_join(t, nullptr);
    return 0;
}
