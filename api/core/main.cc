// Smallest form of the service until the service core lands: answers {"code":-3}.
#include <fcgiapp.h>

extern "C" int api_handler_missing(struct json_object *, struct json_object *) { return -3; }

int main() {
    FCGX_Init();
    FCGX_Request req;
    FCGX_InitRequest(&req, 0, 0);
    while (FCGX_Accept_r(&req) >= 0) {
        FCGX_FPrintF(req.out, "Content-Type: application/json\r\n\r\n{\"code\":-3}");
        FCGX_Finish_r(&req);
    }
    return 0;
}
