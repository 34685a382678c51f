/* A resource-only DLL: the entry point only has to exist. */
int __stdcall VersionTemplateEntry(void* module, unsigned reason, void* reserved)
{
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
