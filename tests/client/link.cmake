# Link frames, in-band page buttons, dialling, login and hang-up, with a
# scripted far end on COM1.
korv_test(client_link_test link_frames_test.cpp link_inband_test.cpp dial_connect_test.cpp
  dial_hangup_test.cpp)
target_link_libraries(client_link_test PRIVATE client_test_all)
