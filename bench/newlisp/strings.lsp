; Symbol and string building: for i from 0 to 499999 the symbol item<i mod 500> is made
; with sym, taken apart with explode (of its name), reversed and rebuilt with join and sym,
; turned into a string with term and upper-cased; its length and the length of its
; substring from position 2, 3 characters long, are added up.
; The result is (total-length last-string).
; Expected result: (4890000 "994METI")
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (run-bench n)
  (let ((total 0) (up ""))
    (dotimes (i n)
      (setq up (upper-case (term (sym (join (reverse (explode (term (sym (string "item" (% i 500)))))))))))
      (setq total (+ total (+ (length up) (length (slice up 1 3))))))
    (list total up)))

(report (run-bench 500000) '(4890000 "994METI"))
(exit)
