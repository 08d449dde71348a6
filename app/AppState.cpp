// Application-wide state and the start-up work of the main window.
